#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/main_window_model.h"
#include "batch/batch_context.h"
#include "batch/line_run.h"
#include "batch/window_view.h"
#include "runtime/text.h"
#include "runtime/web.h"
#include "runtime/workers.h"

// One batch: a press of the download button turns every line of the list into one job, and the
// jobs take their turns one after another on worker threads. The dispatcher is the dispatch
// timer's handler on the window thread: each tick stops the timer and starts one worker; the
// worker's HandBack advances the cursor and re-arms the timer. With many transfers at once, the
// item lines after a running item may start before their turn (see batch/line_run.h): a window of
// lines runs ahead, so that one item waiting on a slow host or a retry holds nobody behind it. The
// tick then gives the first of them its turn instead of starting it.

namespace taotu::app
{
class EventLoop;
}

namespace taotu::batch
{

using runtime::GbkText;
using runtime::TextList;

// The lines of a list, held as the one text they came in and the place where each begins, so
// that a list of millions of addresses takes little more memory than its own size.
class LineList
{
  public:
    LineList() = default;
    // Split at every CR LF, as TxtSplit does: empty pieces at the start and between two line
    // breaks are lines; a line break at the very end gives no extra line.
    explicit LineList(GbkText text);

    std::size_t size() const { return m_starts.size(); }
    bool empty() const { return m_starts.empty(); }
    // The line at a 0-based index below size().
    GbkText operator[](std::size_t index) const;
    // The whole list as it was given.
    const GbkText& text() const { return m_text; }

  private:
    GbkText m_text;
    std::vector<std::size_t> m_starts;
    std::size_t m_lastEnd = 0;
};

struct BatchState {
    LineList lines; // the list at batch start, split at CR LF
    int lineCount = 0;
    int cursor = 1;          // 1-based line the next tick takes; only HandBack advances it
    GbkText currentLine;     // the line the running worker works on
    GbkText progressText;    // cursor + "/" + lineCount, set by each tick
    GbkText batchFolderName; // set at batch start, emptied at batch end
};

class BatchDriver;

// Told of every press of the download button (before the batch's start checks) and of the end of
// every batch that ran, on the window thread while no worker runs. What a line did comes as its
// events (LineListener), its end as LineEnded.
class BatchListener
{
  public:
    virtual ~BatchListener() = default;
    virtual void batchStarted() = 0;
    // A batch stopped for a sign-in or a check goes on from fromLine in its own folder, after the
    // same checks as a start: what the lines before fromLine did stays part of the batch, what the
    // lines from it did is done again.
    virtual void batchContinued(int /*fromLine*/) {}
    virtual void batchEnded() = 0;
};

// The transfers at once and the further tries of a failed transfer that batches use unless the
// user says otherwise, in the window and on the command line alike.
inline constexpr int kDefaultJobs = 8;
inline constexpr int kDefaultRetries = 3;

// What every kind of line runs on a worker thread: it takes its line from the run it is handed,
// shows everything through the run's output and reports what happened as outcomes through the
// batch's context, so that it may also run ahead of its turn. The driver hands the line back
// when it returns.
using LineRoutine = std::function<void(const BatchContext&, LineRun&)>;
// Whether the item line may start while the line before it still runs.
using AheadRule = std::function<bool(std::string_view line)>;

// Pictures answered with the marketplace's check or limit page in place of a picture: one may be
// a host's passing refusal and is a failed fetch like any other; this many in one batch mean the
// marketplace holds the visitor back, and the batch stops for a check as an item page's check does.
inline constexpr int kCheckPagesToStop = 3;

class BatchDriver
{
  public:
    // Registers StartBatch as the download button's handler and DispatchTick as the timer's.
    BatchDriver(app::MainWindowModel& model, app::EventLoop& loop);
    ~BatchDriver(); // waits for a running worker
    BatchDriver(const BatchDriver&) = delete;
    BatchDriver& operator=(const BatchDriver&) = delete;

    // Workers for picture, CSV-package and item lines (the wiring gives each its own); until set,
    // such lines are handed back untouched.
    void setPictureWorker(LineRoutine worker);
    void setCsvPackageWorker(LineRoutine worker);
    // An item worker that runs every line in its turn.
    void setItemWorker(LineRoutine worker);
    // An item worker whose next item lines start while the current one still runs, when the
    // rule allows it for each: a window of lines ahead (see setLinesAhead), their output held back
    // until their turn.
    void setItemWorker(LineRoutine worker, AheadRule runsAhead);
    // How deep the window of lines started ahead goes: at most running of them fetching, and at
    // most held of them in all, those that finished and wait for their turn included (they keep
    // their outcomes and the log lines to show, never a picture). 0 for running takes it from the
    // transfers at once: half of them, so that the lines ahead keep every transfer busy, some of
    // them waiting for a retry too, from 1 to 16; 0 for held: 256. Lines that stopped to wait for
    // their turn keep their page: with those still fetching, at most eight times running (32 at
    // most). Lines that only wait for their pictures' transfers count toward neither limit, but
    // keep their page too: with all the others unfinished, at most twice that. Set while no
    // batch runs.
    void setLinesAhead(int running, int held = 0);
    // The listener stays registered for the driver's lifetime and must outlive it.
    void addBatchListener(BatchListener* listener);
    // The batches that follow run into this folder of the save root, made when missing, instead
    // of a new clock-named one, so that a re-run of a list fetches only what is missing. Empty
    // brings back the clock-named folder.
    void setBatchFolderName(GbkText name) { m_fixedBatchFolderName = std::move(name); }

    // Handler of the download button, on the window thread.
    void StartBatch();
    // After the user has passed the marketplace's check: the stopped batch goes on in its folder
    // from the first line that had not ended when the marketplace stopped it, so the items
    // before it are not asked for again. When the list has changed since, or the batch did not
    // stop for a check, the list runs again whole in that folder. On the window thread.
    void ContinueBatch();
    // The line ContinueBatch would go on from; 0 when it would run the list again whole.
    int continuableFrom() const;
    // Handler of the dispatch timer, on the window thread.
    void DispatchTick();
    // The closing steps of every worker: progress 100, then 0, cursor + 1, timer armed. A worker
    // that returns without it is handed back by the driver.
    void HandBack();

    app::MainWindowModel& model() { return m_model; }
    // The dispatcher's own state, on the window thread. The list and the batch folder's name are
    // set at batch start and stay while any worker runs; the cursor, the current line and the
    // progress text move while a line started ahead still runs, so workers take their line and
    // progress from their LineRun.
    const BatchState& state() const { return m_state; }

    // The save root, a separator unless the root ends with one, the batch folder name and a
    // closing separator: the path every worker saves into.
    static GbkText batchPathFor(std::string_view saveRoot, std::string_view batchFolderName);
    // batchPathFor the save root read now and the running batch's folder name.
    GbkText batchPath() const;
    // "（" + progressText + step.
    GbkText statusText(std::string_view step) const;
    // "新下载：" + n + "个文件".
    static GbkText counterText(int newFiles);

    // Whole-batch figures for the closing summary, each counted from outcomes alone.
    int skipped() const { return m_skipped; }
    int filesWritten() const { return m_filesWritten; }
    // Of those, the items' videos.
    int videosWritten() const { return m_videosWritten; }
    int fetchesFailed() const { return m_fetchesFailed; }
    int writesFailed() const { return m_writesFailed; }
    // Lines that no worker handles and lines whose worker failed.
    int linesFailed() const { return m_linesFailed; }

    // What happened on a line: counted at once (a write that found the disk full stops the
    // batch), kept with the line, and shown in the log when the line's turn has come. A saved
    // picture also moves the line's counter. Thread-safe.
    void report(LineRun& run, const Outcome& outcome);
    // Logs a line whose worker failed with what the failure says, and counts it.
    void reportLineFault(LineRun& run, std::string_view what);
    // Told of every event of every line and of the batch, in the log's order, after the window
    // (see batch/line_events.h). Added while no batch runs; it must outlive the driver.
    void addLineListener(LineListener* listener) { m_events.add(listener); }
    // An outcome of the batch's own that a listener finds once the lines are over (a saved
    // picture whose pixels cannot be read, the combined package that cannot be written): every
    // listener is told it as the batch's, and it counts toward the batch's figures as a line's
    // would, so a failure found at the end still shows with -q and sets the exit status.
    void showBatchOutcome(const Outcome& outcome)
    {
        count(outcome, 0);
        showOutcome(outcome);
    }

    // Stopping a running batch early: no new line starts, running transfers end, the batch ends
    // as soon as the running worker hands back. Thread-safe (a signal, the window closing, a
    // worker that found the disk full, or the marketplace asking for a human check); the first
    // reason given is kept.
    using StopReason = batch::StopReason;
    void requestStop(StopReason reason);
    StopReason stopReason() const { return m_stopReason.load(); }
    // A stop for a check or a sign-in names the item the marketplace stopped at, so that the user
    // can open it in a browser; empty otherwise. Thread-safe.
    void requestStopAt(StopReason reason, GbkText address);
    GbkText stoppedAt() const;
    bool stopRequested() const { return m_stopRequested.load(); }
    // What every fetch of the batch's workers passes on: the session they go out as, and the
    // batch's stop, which ends fetches in flight at once as cancelled.
    runtime::WebRequestOptions fetchRequest(runtime::WebRequestOptions options = {}) const
    {
        options.session = m_session.get();
        options.cancel = &m_stopRequested;
        return options;
    }
    // The session every request of the batches goes out as: the front end's, or until it gives
    // one a session of the defaults without pace. Set while no batch runs.
    void setWebSession(std::shared_ptr<runtime::WebSession> session);
    runtime::WebSession& webSession() const { return *m_session; }

    bool running() const { return m_running; }
    // Counts the batches started; tells one batch's lines from the same lines of another.
    std::uint64_t batchNumber() const { return m_batchNumber.load(); }
    // The batch folder path of the latest batch (kept after the batch ends), and its name.
    GbkText lastBatchPath() const;
    GbkText lastBatchFolderName() const;
    // Blocks until no worker runs (tests and shutdown). A line started ahead would wait for a
    // turn that no tick gives while the caller waits: it is given up, and the batch stops.
    void waitForWorker();
    // Worker threads still running, a worker that has handed back but not yet returned included.
    int runningWorkers() const { return m_workers.running(); }

  private:
    void startWorker(const LineRoutine& routine);
    // Runs routine for run on a worker thread; the run's hand-back follows its end.
    bool runOnWorker(const LineRoutine& routine, std::shared_ptr<LineRun> run);
    // Starts the lines after the last one running, ahead of their turn, while the window has room
    // and each is an item line the rule allows; with m_runsMutex held.
    void fillAhead();
    // A line ahead ended, or stopped to wait for its turn, before its turn: its place among the
    // running ones goes to the next line.
    void aheadIdle(const std::shared_ptr<LineRun>& run);
    int runningAheadLimit() const;
    int heldAheadLimit() const;
    // The line started ahead takes its turn.
    void adoptAhead(std::shared_ptr<LineRun> ahead);
    void handBackRun(std::uint64_t run);
    void tellLineEnded(int line, const GbkText& text);
    void abandonAhead();
    void handBackSteps();
    // An outcome of the batch rather than of a line (a stop), or of a line no worker runs.
    void showOutcome(const Outcome& outcome, int line = 0);
    // An event of the batch's own, not of a line.
    void emitBatch(LineEventBody body);
    void count(const Outcome& outcome, int line);
    void endBatch();
    // StartBatch from line 1, ContinueBatch from the line it goes on from, in folderName (empty:
    // the fixed or a new clock-named one).
    void beginBatch(int firstLine, const GbkText& folderName);

    app::MainWindowModel& m_model;
    app::EventLoop& m_loop;
    // Every event goes to the window first, then to the listeners added.
    WindowView m_window{m_model};
    LineEventHub m_events;
    // The window thread, where the driver is made and where the log is written.
    std::thread::id m_loopThread;
    BatchState m_state;
    LineRoutine m_pictureWorker;
    LineRoutine m_csvWorker;
    LineRoutine m_itemWorker;
    AheadRule m_runsAhead;
    // The line whose turn it is and those started ahead of their turn, in list order.
    std::mutex m_runsMutex;
    std::shared_ptr<LineRun> m_current;
    std::deque<std::shared_ptr<LineRun>> m_ahead;
    // The line the rule refused last: asked again only in its own turn.
    int m_refusedLine = 0;
    int m_aheadRunning = 0;
    int m_aheadHeld = 0;
    std::vector<BatchListener*> m_listeners;
    std::atomic<bool> m_running{false};
    // The line whose worker has yet to hand back (its run number), 0 when none. The driver's own
    // fallback hand-back names the run it belongs to, so a late one never takes the next line's.
    std::atomic<std::uint64_t> m_pendingRun{0};
    std::uint64_t m_runNumber = 0;
    std::atomic<int> m_filesWritten{0};
    std::atomic<int> m_videosWritten{0};
    std::atomic<int> m_fetchesFailed{0};
    // Pictures of this batch answered with the marketplace's check or limit page (see
    // kCheckPagesToStop).
    std::atomic<int> m_checkPages{0};
    std::atomic<int> m_writesFailed{0};
    std::atomic<int> m_linesFailed{0};
    std::atomic<bool> m_stopRequested{false};
    std::shared_ptr<runtime::WebSession> m_session = std::make_shared<runtime::WebSession>();
    std::atomic<StopReason> m_stopReason{StopReason::None};
    std::atomic<int> m_skipped{0};
    // The failures each line counted, for the lines that had any: a continued batch keeps those
    // of the lines before the one it goes on from, as its report does.
    struct LineFailures {
        int fetches = 0;
        int writes = 0;
        int lines = 0;
    };
    std::mutex m_failuresMutex;
    std::map<int, LineFailures> m_lineFailures;
    std::atomic<std::uint64_t> m_batchNumber{0};
    GbkText m_fixedBatchFolderName;
    mutable std::mutex m_pathMutex;
    GbkText m_stoppedAt; // guarded by m_pathMutex
    GbkText m_lastBatchPath;
    // The last line the listeners were told had ended, in list order; and, when the marketplace
    // stopped the batch, the line after the last one that had ended by then.
    std::atomic<int> m_linesEnded{0};
    std::atomic<int> m_continueFrom{0};
    BatchContext m_context{*this};   // what workers see of the batch
    runtime::WorkerRunner m_workers; // last member: destroyed first, so running workers end first
};

} // namespace taotu::batch
