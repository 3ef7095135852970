#include "batch/line_run.h"

#include "batch/window_view.h"

namespace taotu::batch
{

LineOutput::LineOutput(const app::MainWindowModel& model, LineListener& listener, int line,
                       GbkText progressText, bool heldBack)
    : m_model(model), m_listener(listener), m_line(line), m_progressText(std::move(progressText)),
      m_heldBack(heldBack)
{
}

LineOutput::LineOutput(app::MainWindowModel& model, bool heldBack, GbkText progressText)
    : m_model(model), m_ownView(std::make_unique<WindowView>(model)), m_listener(*m_ownView),
      m_line(0), m_progressText(std::move(progressText)), m_heldBack(heldBack)
{
}

LineOutput::LineOutput(const LineOutput& line, LineListener& listener, bool heldBack)
    : m_model(line.m_model), m_listener(listener), m_line(line.m_line),
      m_progressText(line.m_progressText), m_heldBack(heldBack)
{
}

void LineOutput::send(LineEventBody body)
{
    std::lock_guard lock(m_mutex);
    if (m_heldBack) {
        m_held.push_back(std::move(body));
        return;
    }
    // Under the lock: the line's events reach the listener in the order they were made.
    m_listener.lineEvent({m_line, std::move(body)});
}

void LineOutput::step(Step step, std::string_view subject)
{
    send(StepBegan{step, renderStatus(step, m_progressText, subject)});
}

void LineOutput::setProgress(int position)
{
    {
        std::lock_guard lock(m_mutex);
        m_progress = position;
    }
    send(Progress{position});
}

int LineOutput::progress() const
{
    std::lock_guard lock(m_mutex);
    return m_progress;
}

void LineOutput::note(NoteKind kind, std::string_view subject, std::string_view detail)
{
    send(Note{kind, GbkText(subject), GbkText(detail), {}});
}

void LineOutput::release()
{
    std::lock_guard lock(m_mutex);
    if (!m_heldBack)
        return;
    // The line's own events wait on the lock meanwhile, so nothing overtakes what was held.
    m_heldBack = false;
    std::vector<LineEventBody> held = std::move(m_held);
    m_held.clear();
    for (LineEventBody& body : held)
        m_listener.lineEvent({m_line, std::move(body)});
}

bool LineOutput::heldBack() const
{
    std::lock_guard lock(m_mutex);
    return m_heldBack;
}

LineRun::LineRun(const app::MainWindowModel& model, LineListener& listener, int line, GbkText text,
                 GbkText progressText)
    : m_line(line), m_text(std::move(text)), m_progressText(std::move(progressText)),
      m_output(model, listener, line, m_progressText, false), m_turn(true)
{
}

LineRun::LineRun(const app::MainWindowModel& model, LineListener& listener, int line, GbkText text,
                 GbkText progressText, Ahead)
    : m_line(line), m_text(std::move(text)), m_progressText(std::move(progressText)),
      m_output(model, listener, line, m_progressText, true), m_turn(false)
{
}

LineRun::LineRun(app::MainWindowModel& model, int line, GbkText text, GbkText progressText)
    : m_line(line), m_text(std::move(text)), m_progressText(std::move(progressText)),
      m_output(model, false, m_progressText), m_turn(true)
{
}

void LineRun::record(const Outcome& outcome)
{
    std::lock_guard lock(m_outcomesMutex);
    m_outcomes.push_back(outcome);
}

std::vector<Outcome> LineRun::outcomes() const
{
    std::lock_guard lock(m_outcomesMutex);
    return m_outcomes;
}

bool LineRun::waitForTurn()
{
    {
        // Turn and abandonment are tested under the lock that guards m_parked, so a line that need
        // not wait never reports itself parked. If both are set, the turn wins and the result is
        // true.
        std::lock_guard lock(m_mutex);
        if (m_turn || m_abandoned)
            return m_turn;
        m_parked = true;
    }
    // Outside the lock: the driver fills the place this line leaves with the next line.
    if (m_onParked)
        m_onParked();
    std::unique_lock lock(m_mutex);
    // The turn may come while the callback runs. The predicate is tested before sleeping, so that
    // earlier signal is not missed.
    m_changed.wait(lock, [this] { return m_turn || m_abandoned.load(); });
    m_parked = false;
    return m_turn;
}

bool LineRun::parked() const
{
    std::lock_guard lock(m_mutex);
    return m_parked;
}

bool LineRun::waitingOnPictures() const
{
    std::lock_guard lock(m_mutex);
    return !m_parked && m_picturesInFlight > 0 && m_ownFetches == 0;
}

LineRun::PicturesInFlight::PicturesInFlight(LineRun& run) : m_run(run)
{
    bool first = false;
    {
        std::lock_guard lock(run.m_mutex);
        first = ++run.m_picturesInFlight == 1 && !run.m_turn && run.m_ownFetches == 0;
    }
    // Outside the lock, as for a parked line: the driver fills the place with the next line.
    if (first && run.m_onParked)
        run.m_onParked();
}

LineRun::PicturesInFlight::~PicturesInFlight()
{
    std::lock_guard lock(m_run.m_mutex);
    --m_run.m_picturesInFlight;
}

void LineRun::beginOwnFetch()
{
    std::lock_guard lock(m_mutex);
    ++m_ownFetches;
}

void LineRun::endOwnFetch()
{
    bool onlyPictures = false;
    {
        std::lock_guard lock(m_mutex);
        onlyPictures = --m_ownFetches == 0 && m_picturesInFlight > 0 && !m_turn;
    }
    // Outside the lock, as for a parked line: the driver fills the place with the next line.
    if (onlyPictures && m_onParked)
        m_onParked();
}

void LineRun::claimFolder(const GbkText& folder)
{
    std::shared_ptr<LineRun> previous;
    {
        std::lock_guard lock(m_mutex);
        m_folder = folder;
        previous = m_previous;
    }
    // Lines after this one may be sleeping in their own claimFolder until this folder is known.
    m_changed.notify_all();
    // Back through every line before this one that has not had its turn: a finished one has
    // written its names already, as it would have in list order; a running one in the same folder
    // would race this one for them.
    while (previous) {
        bool shared = false;
        std::shared_ptr<LineRun> before;
        {
            std::unique_lock lock(previous->m_mutex);
            previous->m_changed.wait(lock, [&] {
                return previous->m_folder || previous->m_finished || m_abandoned.load();
            });
            if (m_abandoned)
                return;
            shared = previous->m_folder && !previous->m_finished && *previous->m_folder == folder;
            before = previous->m_previous;
        }
        // The wait starts after the earlier line's mutex is let go; held any longer, it would
        // block that line's finish and takeTurn.
        if (shared) {
            waitForTurn();
            return;
        }
        previous = std::move(before);
    }
}

void LineRun::setPrevious(std::shared_ptr<LineRun> previous)
{
    std::lock_guard lock(m_mutex);
    m_previous = std::move(previous);
}

bool LineRun::takeTurn(std::uint64_t runNumber)
{
    // Held output goes out before m_turn is set, so a worker parked in waitForTurn resumes after
    // its earlier changes are on show.
    m_output.release();
    bool finished = false;
    {
        std::lock_guard lock(m_mutex);
        m_turn = true;
        m_runNumber = runNumber;
        // Cuts the chain: later lines walking back stop here, and the lines before this one are no
        // longer kept alive by it.
        m_previous.reset();
        finished = m_finished;
    }
    m_changed.notify_all();
    return finished;
}

bool LineRun::finished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

std::uint64_t LineRun::finish()
{
    std::uint64_t handBack = 0;
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        // finish and takeTurn each set their own flag and read the other's under one lock, so just
        // one of them hands the line back. With run number 7: if finish comes first it returns 0
        // and takeTurn(7) returns true; if takeTurn comes first it returns false and finish
        // returns 7. A run number of 0 would read as nothing to hand back.
        handBack = m_turn ? m_runNumber : 0;
    }
    m_changed.notify_all();
    return handBack;
}

void LineRun::abandon()
{
    std::shared_ptr<LineRun> previous;
    {
        std::lock_guard lock(m_mutex);
        m_abandoned = true;
        previous = m_previous;
    }
    m_changed.notify_all();
    // A wait for a line before this one sleeps on that line's signal.
    while (previous) {
        std::shared_ptr<LineRun> before;
        {
            // Taking each mutex before the signal closes a gap: a waiter there has either yet to
            // test m_abandoned, and sees it set, or is already asleep and gets the signal.
            std::lock_guard lock(previous->m_mutex);
            before = previous->m_previous;
        }
        previous->m_changed.notify_all();
        previous = std::move(before);
    }
}

} // namespace taotu::batch
