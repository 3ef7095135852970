/*
 * Buffers what one batch line changes in the window and decides when that line may go on. While
 * output is held back, changes queue under one lock and the line's own reads are answered from
 * shadow copies; release replays the queue and from then on changes pass straight to the model. A
 * run started ahead keeps its turn, folder and finish state under a second lock, with a condition
 * variable that later lines also wait on. The driver links lines through setPrevious and later
 * calls takeTurn, which releases the output before it wakes the worker.
 */
#include "batch/line_run.h"

namespace taotu::batch
{

using app::Control;

LineOutput::LineOutput(app::MainWindowModel& model, bool heldBack, const OutcomeObserver* observer)
    : m_model(model), m_observer(observer), m_heldBack(heldBack)
{
}

void LineOutput::show(const Outcome& outcome)
{
    // Rendered before the lock is taken; a held outcome keeps this text beside its own copy of the
    // outcome, so the replay needs nothing from the caller.
    const GbkText text = renderOutcome(outcome);
    std::lock_guard lock(m_mutex);
    if (!m_heldBack) {
        showNow(outcome, text);
        return;
    }
    m_held.push_back(
        {Kind::Shown, Control::LogBox, text, 0, std::make_shared<const Outcome>(outcome)});
}

void LineOutput::showNow(const Outcome& outcome, const GbkText& text)
{
    // A picture saved for an item renders to no text, yet still has to reach the panel and the
    // observer below.
    if (!text.empty())
        m_model.appendText(Control::LogBox, text);
    // The picture panel follows the log: a line run ahead shows its pictures in its turn.
    if (outcome.kind == OutcomeKind::Saved && !outcome.path.empty())
        m_model.setLastSavedPicture(outcome.path, outcome.subject);
    // Both the pointer and the function behind it may be empty, and calling an empty std::function
    // throws. The observer runs with m_mutex held, so calling back into this LineOutput from it
    // would deadlock.
    if (m_observer && *m_observer)
        (*m_observer)(outcome);
}

void LineOutput::setText(Control control, std::string_view text)
{
    std::lock_guard lock(m_mutex);
    if (!m_heldBack) {
        m_model.setText(control, text);
        return;
    }
    m_held.push_back({Kind::Set, control, GbkText(text), 0});
    m_texts[control] = GbkText(text);
}

void LineOutput::appendText(Control control, std::string_view text)
{
    std::lock_guard lock(m_mutex);
    if (!m_heldBack) {
        m_model.appendText(control, text);
        return;
    }
    m_held.push_back({Kind::Append, control, GbkText(text), 0});
    // The log and the style-sheet box are only ever appended to and never read back; other texts
    // grow from what this line set or, when it set nothing yet, from what the model shows.
    if (control != Control::LogBox && control != Control::StyleSheetBox) {
        // The first append copies the model's text as the base: if the model shows "ab" and the
        // line appends "c", its own reads give "abc" while the window stays at "ab" until release.
        auto it = m_texts.find(control);
        if (it == m_texts.end())
            it = m_texts.emplace(control, m_model.text(control)).first;
        it->second.append(text);
    }
}

GbkText LineOutput::text(Control control) const
{
    std::lock_guard lock(m_mutex);
    if (m_heldBack) {
        if (auto it = m_texts.find(control); it != m_texts.end())
            return it->second;
    }
    return m_model.text(control);
}

void LineOutput::setProgress(int position)
{
    std::lock_guard lock(m_mutex);
    if (!m_heldBack) {
        m_model.setProgress(position);
        return;
    }
    m_held.push_back({Kind::Progress, Control::ProgressBar, {}, position});
    m_progress = position;
}

int LineOutput::progress() const
{
    std::lock_guard lock(m_mutex);
    if (m_heldBack && m_progress)
        return *m_progress;
    return m_model.progress();
}

void LineOutput::setEnabled(Control control, bool on)
{
    std::lock_guard lock(m_mutex);
    if (!m_heldBack) {
        m_model.setEnabled(control, on);
        return;
    }
    m_held.push_back({Kind::Enabled, control, {}, on ? 1 : 0});
}

void LineOutput::release()
{
    std::lock_guard lock(m_mutex);
    if (!m_heldBack)
        return;
    // The line's own changes wait on the lock meanwhile, so nothing overtakes what was held.
    m_heldBack = false;
    // Taking the queue and dropping the shadow copies sends later reads to the model. A second
    // release returns at the check above, so nothing is replayed twice.
    std::vector<Change> held = std::move(m_held);
    m_held.clear();
    m_texts.clear();
    m_progress.reset();
    for (const Change& change : held) {
        switch (change.kind) {
        case Kind::Set:
            m_model.setText(change.control, change.text);
            break;
        case Kind::Append:
            m_model.appendText(change.control, change.text);
            break;
        case Kind::Progress:
            m_model.setProgress(change.value);
            break;
        case Kind::Enabled:
            m_model.setEnabled(change.control, change.value != 0);
            break;
        case Kind::Shown:
            showNow(*change.outcome, change.text);
            break;
        }
    }
}

bool LineOutput::heldBack() const
{
    std::lock_guard lock(m_mutex);
    return m_heldBack;
}

LineRun::LineRun(app::MainWindowModel& model, int line, GbkText text, GbkText progressText,
                 const OutcomeObserver* observer)
    : m_line(line), m_text(std::move(text)), m_progressText(std::move(progressText)),
      m_output(model, false, observer), m_turn(true)
{
}

LineRun::LineRun(app::MainWindowModel& model, int line, GbkText text, GbkText progressText, Ahead,
                 const OutcomeObserver* observer)
    : m_line(line), m_text(std::move(text)), m_progressText(std::move(progressText)),
      m_output(model, true, observer), m_turn(false)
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

void LineRun::setTitle(GbkText title)
{
    std::lock_guard lock(m_outcomesMutex);
    m_title = std::move(title);
}

GbkText LineRun::title() const
{
    std::lock_guard lock(m_outcomesMutex);
    return m_title;
}

GbkText LineRun::folder() const
{
    std::lock_guard lock(m_mutex);
    return m_folder.value_or(GbkText());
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
