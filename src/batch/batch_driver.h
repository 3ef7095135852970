#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "app/main_window_model.h"
#include "runtime/text.h"
#include "runtime/workers.h"

// One batch: a press of the download button turns every line of the list into one job, and the
// jobs run one after another on worker threads. The dispatcher is the dispatch timer's handler on
// the window thread: each tick stops the timer and starts one worker; the worker's HandBack
// advances the cursor and re-arms the timer.

namespace taotu::app
{
class EventLoop;
}

namespace taotu::batch
{

using runtime::GbkText;
using runtime::TextList;

struct BatchState {
    TextList lines; // the list at batch start, split at CR LF
    int lineCount = 0;
    int cursor = 1;          // 1-based line the next tick takes; only HandBack advances it
    GbkText currentLine;     // the line the running worker works on
    GbkText progressText;    // cursor + "/" + lineCount, set by each tick
    GbkText batchFolderName; // set at batch start, emptied at batch end
};

class BatchDriver;
// A worker routine: runs on a worker thread and ends with driver.HandBack().
using WorkerRoutine = std::function<void(BatchDriver&)>;

class BatchDriver
{
  public:
    // Registers StartBatch as the download button's handler and DispatchTick as the timer's.
    BatchDriver(app::MainWindowModel& model, app::EventLoop& loop);
    ~BatchDriver(); // waits for a running worker
    BatchDriver(const BatchDriver&) = delete;
    BatchDriver& operator=(const BatchDriver&) = delete;

    // Workers for CSV-package and item lines; until set, such lines are handed back untouched.
    void setCsvPackageWorker(WorkerRoutine worker);
    void setItemWorker(WorkerRoutine worker);
    // Called at every batch start to empty the combined CSV package.
    void setResetCombinedPackage(std::function<void()> reset);

    // Handler of the download button, on the window thread.
    void StartBatch();
    // Handler of the dispatch timer, on the window thread.
    void DispatchTick();
    // The closing steps of every worker: progress 100, then 0, cursor + 1, timer armed. A worker
    // that returns without it is handed back by the driver.
    void HandBack();

    app::MainWindowModel& model() { return m_model; }
    // Read by the running worker; written only while no worker runs.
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

    // Whole-batch figures for the closing summary.
    void noteFileWritten() { ++m_filesWritten; }
    void noteFetchFailed() { ++m_fetchesFailed; }
    // A write that failed with the system's error number; a full disk stops the batch.
    void noteWriteFailed(int error);
    int filesWritten() const { return m_filesWritten; }
    int fetchesFailed() const { return m_fetchesFailed; }
    int writesFailed() const { return m_writesFailed; }
    // Lines that no worker handles and lines whose worker failed.
    int linesFailed() const { return m_linesFailed; }
    // Logs a line whose worker failed with what the failure says, and counts it.
    void reportLineFault(std::string_view line, std::string_view what);

    // Stopping a running batch early: no new line starts, running transfers end, the batch ends
    // as soon as the running worker hands back. Thread-safe; the first reason given is kept.
    enum class StopReason { None, Interrupted, NoSpace };
    void requestStop(StopReason reason);
    StopReason stopReason() const { return m_stopReason.load(); }
    bool stopRequested() const { return m_stopRequested.load(); }
    // The flag that running transfers watch.
    const std::atomic<bool>* cancelFlag() const { return &m_stopRequested; }

    bool running() const { return m_running; }
    // The batch folder path of the latest batch (kept after the batch ends).
    GbkText lastBatchPath() const;
    // Blocks until no worker runs (tests and shutdown).
    void waitForWorker() { m_workers.waitIdle(); }
    // Worker threads still running, a worker that has handed back but not yet returned included.
    int runningWorkers() const { return m_workers.running(); }

  private:
    void startWorker(const WorkerRoutine& routine);
    void handBackSteps();
    void appendLog(std::string_view line);
    void endBatch();

    app::MainWindowModel& m_model;
    app::EventLoop& m_loop;
    BatchState m_state;
    WorkerRoutine m_csvWorker;
    WorkerRoutine m_itemWorker;
    std::function<void()> m_resetCombinedPackage;
    std::atomic<bool> m_running{false};
    // The line whose worker has yet to hand back (its run number), 0 when none. The driver's own
    // fallback hand-back names the run it belongs to, so a late one never takes the next line's.
    std::atomic<std::uint64_t> m_pendingRun{0};
    std::uint64_t m_runNumber = 0;
    std::atomic<int> m_filesWritten{0};
    std::atomic<int> m_fetchesFailed{0};
    std::atomic<int> m_writesFailed{0};
    std::atomic<int> m_linesFailed{0};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<StopReason> m_stopReason{StopReason::None};
    mutable std::mutex m_pathMutex;
    GbkText m_lastBatchPath;
    runtime::WorkerRunner m_workers; // last member: destroyed first, so running workers end first
};

// Saves the line that is itself a picture address into the batch folder.
void DirectPictureWorker(BatchDriver& driver);

} // namespace taotu::batch
