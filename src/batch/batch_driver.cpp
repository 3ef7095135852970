#include "batch/batch_driver.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "app/event_loop.h"
#include "app/text_catalogue.h"
#include "batch/picture_fetch.h"
#include "runtime/clock.h"
#include "runtime/files.h"

namespace taotu::batch
{

using app::Control;
using app::Option;
using app::texts;
using namespace runtime;

LineList::LineList(GbkText text) : m_text(std::move(text))
{
    constexpr std::string_view kBreak = "\r\n";
    if (m_text.empty())
        return;
    const std::string_view all = m_text;
    std::size_t start = 0;
    for (std::size_t at = all.find(kBreak); at != std::string_view::npos;
         at = all.find(kBreak, start)) {
        m_starts.push_back(start);
        m_lastEnd = at;
        start = at + kBreak.size();
    }
    if (start < all.size()) {
        m_starts.push_back(start);
        m_lastEnd = all.size();
    }
    m_starts.shrink_to_fit();
}

GbkText LineList::operator[](std::size_t index) const
{
    const std::size_t start = m_starts[index];
    const std::size_t end = index + 1 < m_starts.size() ? m_starts[index + 1] - 2 : m_lastEnd;
    return m_text.substr(start, end - start);
}

BatchDriver::BatchDriver(app::MainWindowModel& model, app::EventLoop& loop)
    : m_model(model), m_loop(loop), m_loopThread(std::this_thread::get_id())
{
    m_events.add(&m_window);
    m_model.attachEventLoop(&m_loop);
    m_model.setDownloadHandler([this] { StartBatch(); });
    m_loop.setTimerHandler([this] { DispatchTick(); });
}

void BatchDriver::setWebSession(std::shared_ptr<runtime::WebSession> session)
{
    if (session)
        m_session = std::move(session);
}

BatchDriver::~BatchDriver()
{
    waitForWorker();
    m_model.setDownloadHandler({});
    m_loop.setTimerHandler({});
    m_model.attachEventLoop(nullptr);
}

void BatchDriver::setPictureWorker(LineRoutine worker)
{
    m_pictureWorker = std::move(worker);
}
void BatchDriver::setCsvPackageWorker(LineRoutine worker)
{
    m_csvWorker = std::move(worker);
}
void BatchDriver::setItemWorker(LineRoutine worker)
{
    m_itemWorker = std::move(worker);
    m_runsAhead = {};
}
void BatchDriver::setItemWorker(LineRoutine worker, AheadRule runsAhead)
{
    m_itemWorker = std::move(worker);
    m_runsAhead = std::move(runsAhead);
}
void BatchDriver::setLinesAhead(int running, int held)
{
    m_aheadRunning = std::max(running, 0);
    m_aheadHeld = std::max(held, 0);
}
void BatchDriver::addBatchListener(BatchListener* listener)
{
    if (listener)
        m_listeners.push_back(listener);
}

GbkText BatchDriver::statusText(std::string_view step) const
{
    return TxtJoin(texts().statusOpen, m_state.progressText, step);
}

GbkText BatchDriver::counterText(int newFiles)
{
    return TxtJoin(texts().counterOpen, IntToTxt(newFiles), texts().counterClose);
}

GbkText BatchDriver::batchPathFor(std::string_view saveRoot, std::string_view batchFolderName)
{
    return FolderPrefix(PathJoin(saveRoot, batchFolderName));
}

GbkText BatchDriver::batchPath() const
{
    return batchPathFor(m_model.text(Control::SaveFolderBox), m_state.batchFolderName);
}

GbkText BatchDriver::lastBatchPath() const
{
    std::lock_guard lock(m_pathMutex);
    return m_lastBatchPath;
}

GbkText BatchDriver::lastBatchFolderName() const
{
    const GbkText path = lastBatchPath();
    const std::size_t cut = path.rfind(kPathSeparator);
    return cut == GbkText::npos ? path : path.substr(cut + 1);
}

void BatchDriver::StartBatch()
{
    beginBatch(1, {});
}

int BatchDriver::continuableFrom() const
{
    const StopReason reason = m_stopReason.load();
    const int from = m_continueFrom.load();
    if (m_running || !WaitsForUser(reason) || from < 1 || from > m_state.lineCount)
        return 0;
    // Line numbers name the lines of the list the batch ran, in the folder it ran into.
    const bool sameList = m_model.text(Control::UrlListBox) == m_state.lines.text();
    const bool sameFolder =
        PathJoin(m_model.text(Control::SaveFolderBox), lastBatchFolderName()) == lastBatchPath();
    return sameList && sameFolder ? from : 0;
}

void BatchDriver::ContinueBatch()
{
    if (m_running)
        return;
    const int from = continuableFrom();
    beginBatch(from > 0 ? from : 1, lastBatchFolderName());
}

void BatchDriver::beginBatch(int firstLine, const GbkText& folderName)
{
    // One batch at a time: the button stays enabled while picture lines run.
    if (m_running)
        return;
    const bool continuing = firstLine > 1;
    m_events.takeLost();
    for (BatchListener* listener : m_listeners) {
        if (continuing)
            listener->batchContinued(firstLine);
        else
            listener->batchStarted();
    }

    const auto& t = texts();
    if (!m_model.checked(Option::DownloadMainImages) &&
        !m_model.checked(Option::DownloadDetailImages) &&
        !m_model.checked(Option::DownloadOtherImages)) {
        emitBatch(BatchRefused{Refusal::NoPictureOption, 0});
        return;
    }
    GbkText list = m_model.text(Control::UrlListBox);
    if (TxtFind(list, ".") < 1) {
        emitBatch(BatchRefused{Refusal::NoLinks, 0});
        return;
    }

    m_model.setEnabled(Control::UrlListBox, false);
    // A new batch starts at the pace the user chose; a continued one keeps the slower pace the
    // marketplace asked for.
    if (!continuing)
        m_session->restartPace();
    m_state.lines = LineList(std::move(list));
    m_state.lineCount = static_cast<int>(m_state.lines.size());
    m_state.cursor = std::min(firstLine, m_state.lineCount + 1);
    m_state.batchFolderName = !folderName.empty() ? folderName
                              : !m_fixedBatchFolderName.empty()
                                  ? m_fixedBatchFolderName
                                  : TxtJoin(ClockDigits(LocalNow()), t.batchNameMiddle,
                                            IntToTxt(m_state.lineCount), t.batchNameEnd);

    const GbkText statusBefore = m_model.text(Control::StatusLabel);
    emitBatch(
        StepBegan{Step::CreatingFolder, renderStatus(Step::CreatingFolder, m_state.progressText,
                                                     m_state.batchFolderName)});

    const GbkText saveRoot = m_model.text(Control::SaveFolderBox);
    const GbkText folder = PathJoin(saveRoot, m_state.batchFolderName);
    // A folder that neither exists nor can be made would lose every file of the batch.
    int error = ENOENT;
    if (saveRoot.empty() || (!FolderCreate(folder, &error) && !FolderExists(folder))) {
        m_state.batchFolderName.clear();
        // The status line goes back to what it said before the press.
        emitBatch(StepBegan{Step::Restored, statusBefore});
        m_model.setEnabled(Control::UrlListBox, true);
        emitBatch(BatchRefused{Refusal::SaveFolderUnusable, error});
        return;
    }
    emitBatch(StepBegan{Step::FolderCreated, renderStatus(Step::FolderCreated, m_state.progressText,
                                                          m_state.batchFolderName)});
    {
        std::lock_guard lock(m_pathMutex);
        m_lastBatchPath = folder;
        m_stoppedAt.clear();
    }
    m_linesEnded = m_state.cursor - 1;
    m_continueFrom = 0;
    // The files the lines before a continuation wrote stay the batch's.
    if (!continuing) {
        m_filesWritten = 0;
        m_videosWritten = 0;
    }
    {
        // The lines before a continuation keep their failures; the lines that run again count
        // theirs afresh.
        std::lock_guard lock(m_failuresMutex);
        if (!continuing)
            m_lineFailures.clear();
        m_lineFailures.erase(m_lineFailures.lower_bound(firstLine), m_lineFailures.end());
        int fetches = 0, writes = 0, lines = 0;
        for (const auto& [number, f] : m_lineFailures) {
            fetches += f.fetches;
            writes += f.writes;
            lines += f.lines;
        }
        m_fetchesFailed = fetches;
        m_writesFailed = writes;
        m_linesFailed = lines;
    }
    m_stopRequested = false;
    m_stopReason = StopReason::None;
    m_checkPages = 0;
    m_skipped = 0;
    {
        std::lock_guard lock(m_runsMutex);
        m_refusedLine = 0;
    }
    ++m_batchNumber;
    m_running = true;
    m_model.setTimerPeriod(1);
}

void BatchDriver::DispatchTick()
{
    m_model.setTimerPeriod(0);
    if (!m_running)
        return;
    // One line's turn at a time: the running one re-arms the timer when it hands back.
    if (m_pendingRun != 0)
        return;
    // A line started ahead takes its turn now, stopping or not: what it did must reach the log,
    // and its hand-back ends the batch when it is stopping.
    std::shared_ptr<LineRun> ahead;
    {
        std::lock_guard lock(m_runsMutex);
        if (!m_ahead.empty()) {
            ahead = std::move(m_ahead.front());
            m_ahead.pop_front();
        }
    }
    if (ahead) {
        adoptAhead(std::move(ahead));
        return;
    }
    if (m_state.cursor > m_state.lineCount || m_stopRequested) {
        endBatch();
        return;
    }
    m_state.currentLine = m_state.lines[m_state.cursor - 1];
    m_state.progressText = TxtJoin(IntToTxt(m_state.cursor), "/", IntToTxt(m_state.lineCount));

    switch (classifyLine(m_state.currentLine)) {
    case LineKind::Picture:
        startWorker(m_pictureWorker);
        break;
    case LineKind::Package:
        startWorker(m_csvWorker);
        break;
    case LineKind::Item: {
        startWorker(m_itemWorker);
        if (m_itemWorker) {
            std::lock_guard lock(m_runsMutex);
            fillAhead();
        }
        break;
    }
    case LineKind::Empty:
        // Nothing to fetch: take the next line.
        ++m_state.cursor;
        m_model.setTimerPeriod(1);
        break;
    }
}

void BatchDriver::startWorker(const LineRoutine& routine)
{
    const std::uint64_t run = ++m_runNumber;
    m_pendingRun = run;
    const GbkText line = m_state.currentLine;
    if (!routine) {
        // A kind of line that nothing handles yet must not pass for one that was downloaded.
        Outcome notHandled;
        notHandled.kind = OutcomeKind::LineNotHandled;
        notHandled.line = classifyLine(line);
        notHandled.subject = line;
        count(notHandled, m_state.cursor);
        showOutcome(notHandled, m_state.cursor);
        tellLineEnded(m_state.cursor, line);
        HandBack();
        return;
    }
    auto lineRun =
        std::make_shared<LineRun>(m_model, m_events, m_state.cursor, line, m_state.progressText);
    lineRun->takeTurn(run);
    {
        std::lock_guard lock(m_runsMutex);
        m_current = lineRun;
    }
    if (!runOnWorker(routine, lineRun)) {
        reportLineFault(*lineRun, texts().faultNoThread);
        HandBack();
    }
}

bool BatchDriver::runOnWorker(const LineRoutine& routine, std::shared_ptr<LineRun> run)
{
    return m_workers.WorkerStart([this, routine, run] {
        std::optional<std::string> fault;
        try {
            routine(m_context, *run);
        } catch (const std::bad_alloc&) {
            fault = texts().faultNoMemory;
        } catch (const std::exception& e) {
            fault = e.what();
        } catch (...) {
            fault = texts().faultUnknown;
        }
        // A worker that returned without handing back still moves the batch on; one that did
        // may already have let the next line start, whose hand-back is not ours to give.
        try {
            if (fault)
                reportLineFault(*run, *fault);
        } catch (...) {
            if (const std::uint64_t number = run->finish())
                handBackRun(number);
            throw;
        }
        if (const std::uint64_t number = run->finish()) {
            tellLineEnded(run->line(), run->text());
            handBackRun(number);
        } else {
            aheadIdle(run);
        }
    });
}

int BatchDriver::runningAheadLimit() const
{
    if (m_aheadRunning > 0)
        return m_aheadRunning;
    return std::clamp(m_session->fetchSettings().jobs / 2, 1, 16);
}

int BatchDriver::heldAheadLimit() const
{
    // A finished line waiting for its turn costs its outcomes and a few log lines: a deep reserve
    // of them lets the batch go on past an item that waits long for a host.
    return std::max(m_aheadHeld > 0 ? m_aheadHeld : 256, runningAheadLimit());
}

void BatchDriver::fillAhead()
{
    if (!m_runsAhead || !m_current)
        return;
    const int runningLimit = runningAheadLimit();
    const auto heldLimit = static_cast<std::size_t>(heldAheadLimit());
    // One that stopped to wait for its turn keeps its page meanwhile.
    const int unfinishedLimit = std::min(std::max(std::min(8 * runningLimit, 32), runningLimit),
                                         static_cast<int>(heldLimit));
    for (;;) {
        if (m_stopRequested || m_ahead.size() >= heldLimit)
            return;
        int running = 0;
        int unfinished = 0;
        int waiting = 0;
        for (const auto& run : m_ahead) {
            if (run->finished())
                continue;
            // A line that only waits for its pictures (a retry among them, say) holds no place
            // among the others: its transfers are the batch's shared pool's, and a picture that
            // waits long for a host must not hold back the lines after it. It keeps its page
            // meanwhile, so such lines are bounded too.
            if (run->waitingOnPictures()) {
                ++waiting;
                continue;
            }
            ++unfinished;
            running += run->parked() ? 0 : 1;
        }
        if (running >= runningLimit || unfinished >= unfinishedLimit ||
            unfinished + waiting >= 2 * unfinishedLimit)
            return;
        const std::shared_ptr<LineRun>& last = m_ahead.empty() ? m_current : m_ahead.back();
        const int line = last->line() + 1;
        if (line > m_state.lineCount || line == m_refusedLine)
            return;
        const GbkText next = m_state.lines[static_cast<std::size_t>(line - 1)];
        // An empty, picture or package line runs in its turn, and so do the lines after it.
        if (classifyLine(next) != LineKind::Item)
            return;
        if (!m_runsAhead(next)) {
            m_refusedLine = line;
            return;
        }
        auto run = std::make_shared<LineRun>(
            m_model, m_events, line, next,
            TxtJoin(IntToTxt(line), "/", IntToTxt(m_state.lineCount)), LineRun::Ahead{});
        run->setPrevious(last);
        run->setOnParked([this, weak = std::weak_ptr<LineRun>(run)] {
            if (const std::shared_ptr<LineRun> parked = weak.lock())
                aheadIdle(parked);
        });
        m_ahead.push_back(run);
        if (!runOnWorker(m_itemWorker, run)) {
            // No thread: the line runs when its turn comes.
            m_ahead.pop_back();
            return;
        }
    }
}

void BatchDriver::aheadIdle(const std::shared_ptr<LineRun>& run)
{
    std::lock_guard lock(m_runsMutex);
    // Still waiting in the window, the line holds the batch open, so the list is still this
    // batch's; a line already given its turn has made room through the tick.
    if (std::find(m_ahead.begin(), m_ahead.end(), run) != m_ahead.end())
        fillAhead();
}

void BatchDriver::adoptAhead(std::shared_ptr<LineRun> ahead)
{
    m_state.currentLine = ahead->text();
    m_state.progressText = ahead->progressText();
    const std::uint64_t run = ++m_runNumber;
    m_pendingRun = run;
    {
        std::lock_guard lock(m_runsMutex);
        m_current = ahead;
    }
    const bool finished = ahead->takeTurn(run);
    {
        std::lock_guard lock(m_runsMutex);
        fillAhead();
    }
    if (finished) {
        tellLineEnded(ahead->line(), ahead->text());
        handBackRun(run);
    }
}

void BatchDriver::waitForWorker()
{
    abandonAhead();
    m_workers.waitIdle();
}

void BatchDriver::abandonAhead()
{
    std::lock_guard lock(m_runsMutex);
    if (m_ahead.empty())
        return;
    m_stopRequested = true;
    for (const auto& run : m_ahead)
        run->abandon();
}

void BatchDriver::handBackRun(std::uint64_t run)
{
    std::uint64_t expected = run;
    if (m_pendingRun.compare_exchange_strong(expected, 0))
        handBackSteps();
}

void BatchDriver::tellLineEnded(int line, const GbkText& text)
{
    m_linesEnded = line;
    // An event that cannot be made must not keep the line from being handed back.
    try {
        m_events.lineEvent({line, LineEnded{text}});
    } catch (const std::bad_alloc&) {
        m_events.noteLost(line, true);
    } catch (...) {
        m_events.noteLost(line, false);
    }
}

void BatchDriver::HandBack()
{
    if (m_pendingRun.exchange(0) == 0)
        return;
    handBackSteps();
}

void BatchDriver::handBackSteps()
{
    // The cursor moves and the timer is armed whatever an observer of the progress bar does: a
    // throwing observer must never leave the batch waiting forever. The loop has the period
    // before any observer hears of it.
    auto rearm = [this] {
        ++m_state.cursor;
        m_model.setTimerPeriod(1);
    };
    try {
        m_model.setProgress(100);
        m_model.setProgress(0);
    } catch (...) {
        rearm();
        throw;
    }
    rearm();
}

void BatchDriver::showOutcome(const Outcome& outcome, int line)
{
    m_events.lineEvent({line, OutcomeEvent{outcome}});
}

void BatchDriver::emitBatch(LineEventBody body)
{
    m_events.lineEvent({0, std::move(body)});
}

void BatchDriver::count(const Outcome& outcome, int line)
{
    const Tally tally = talliedAs(outcome.kind);
    if (tally == Tally::FetchFailed || tally == Tally::WriteFailed || tally == Tally::LineFailed) {
        std::lock_guard lock(m_failuresMutex);
        LineFailures& f = m_lineFailures[line];
        ++(tally == Tally::FetchFailed   ? f.fetches
           : tally == Tally::WriteFailed ? f.writes
                                         : f.lines);
    }
    switch (tally) {
    case Tally::None:
        break;
    case Tally::Written:
        ++m_filesWritten;
        if (outcome.kind == OutcomeKind::VideoSaved)
            ++m_videosWritten;
        break;
    case Tally::Skipped:
        ++m_skipped;
        break;
    case Tally::FetchFailed:
        ++m_fetchesFailed;
        if (outcome.checkPage && ++m_checkPages == kCheckPagesToStop) {
            const LineList& lines = m_state.lines;
            requestStopAt(StopReason::CheckRequired,
                          line >= 1 && static_cast<std::size_t>(line) <= lines.size()
                              ? lines[static_cast<std::size_t>(line) - 1]
                              : GbkText());
        }
        break;
    case Tally::WriteFailed:
        ++m_writesFailed;
        if (IsNoSpace(outcome.error))
            requestStop(StopReason::NoSpace);
        break;
    case Tally::LineFailed:
        ++m_linesFailed;
        break;
    }
}

void BatchDriver::report(LineRun& run, const Outcome& outcome)
{
    run.record(outcome);
    run.output().show(outcome);
    // After the outcome is shown, so that a full disk's stop follows the write it stopped at.
    count(outcome, run.line());
}

namespace
{

Outcome lineFault(std::string_view line, std::string_view what)
{
    Outcome o;
    o.kind = OutcomeKind::LineFault;
    o.line = classifyLine(line);
    o.subject = GbkText(line);
    o.fault = BinToTxt(what);
    return o;
}

} // namespace

void BatchDriver::reportLineFault(LineRun& run, std::string_view what)
{
    report(run, lineFault(run.text(), what));
}

void BatchDriver::requestStop(StopReason reason)
{
    StopReason none = StopReason::None;
    if (reason == StopReason::None || !m_stopReason.compare_exchange_strong(none, reason))
        return;
    // Every line that has ended by now ran whole; the others may have lost transfers to the stop.
    if (WaitsForUser(reason))
        m_continueFrom = m_linesEnded.load() + 1;
    Outcome stopped;
    stopped.kind = OutcomeKind::BatchStopped;
    stopped.stop = reason;
    // The log and whoever watches it belong to the window thread. From any other thread (a
    // signal, a worker) the stop is shown there, posted before the flag goes up: whatever a worker
    // hands back on seeing the flag is posted after it, so the stop line comes before the end.
    if (std::this_thread::get_id() == m_loopThread)
        showOutcome(stopped);
    else
        m_loop.post([this, stopped] { showOutcome(stopped); });
    m_stopRequested = true;
}

void BatchDriver::requestStopAt(StopReason reason, GbkText address)
{
    {
        std::lock_guard lock(m_pathMutex);
        if (m_stoppedAt.empty() && !m_stopRequested)
            m_stoppedAt = std::move(address);
    }
    requestStop(reason);
}

GbkText BatchDriver::stoppedAt() const
{
    std::lock_guard lock(m_pathMutex);
    return m_stoppedAt;
}

void BatchDriver::endBatch()
{
    {
        std::lock_guard lock(m_runsMutex);
        m_current.reset();
    }
    const auto& t = texts();
    m_state.batchFolderName.clear();
    // What a listener lost (the report's entry of a line, say) is the batch's failure: it shows
    // with -q and sets the exit status.
    if (const std::optional<LineEventHub::Lost> lost = m_events.takeLost()) {
        const LineList& lines = m_state.lines;
        const auto at = static_cast<std::size_t>(lost->line);
        showBatchOutcome(lineFault(at >= 1 && at <= lines.size() ? lines[at - 1] : GbkText(),
                                   lost->outOfMemory ? t.faultNoMemory : t.faultUnknown));
    }
    const Step last = m_stopRequested ? Step::Stopped : Step::AllDone;
    emitBatch(StepBegan{last, renderStatus(last, m_state.progressText)});
    m_model.setText(Control::DownloadButton, t.downloadCaption);
    m_model.setEnabled(Control::DownloadButton, true);
    m_model.setEnabled(Control::UrlListBox, true);
    m_model.setText(Control::CounterLabel, t.counterIdle);
    for (BatchListener* listener : m_listeners)
        listener->batchEnded();
    m_running = false;
}

} // namespace taotu::batch
