#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "app/main_window_model.h"
#include "batch/outcome.h"
#include "runtime/text.h"

// The run of one line of a batch. A line normally runs when its turn comes, and its changes to
// the window go straight to the model. With many transfers at once, the items after the current
// one may start early: they fetch their pages, descriptions and pictures meanwhile, but what they
// would show is held back and shown, in order, when each one's turn comes. The log then reads as if
// every line ran in turn, and the status line and progress follow the line whose turn it is.

namespace taotu::batch
{

using runtime::GbkText;

// Told of every outcome when the log shows it, in the log's order, on the thread that shows it.
using OutcomeObserver = std::function<void(const Outcome&)>;

// A line's changes to the window: passed to the model, or held back until the line's turn.
// Thread-safe. Reads of a text or the progress give what this line last set, whether held back
// or shown; option states are always the model's own.
class LineOutput
{
  public:
    LineOutput(app::MainWindowModel& model, bool heldBack,
               const OutcomeObserver* observer = nullptr);

    void setText(app::Control control, std::string_view text);
    void appendText(app::Control control, std::string_view text);
    // A log line.
    void log(std::string_view line) { appendText(app::Control::LogBox, line); }
    // An outcome: its text goes into the log, and the observer hears of it as the log shows it.
    void show(const Outcome& outcome);
    GbkText text(app::Control control) const;
    void setProgress(int position);
    int progress() const;
    void setEnabled(app::Control control, bool on);
    bool checked(app::Option option) const { return m_model.checked(option); }

    // Shows what was held back, in the order it was made; from then on every change goes
    // straight to the model.
    void release();
    bool heldBack() const;

  private:
    enum class Kind { Set, Append, Progress, Enabled, Shown };
    struct Change {
        Kind kind;
        app::Control control;
        GbkText text;
        int value;
        std::shared_ptr<const Outcome> outcome = nullptr;
    };
    void showNow(const Outcome& outcome, const GbkText& text);

    app::MainWindowModel& m_model;
    const OutcomeObserver* m_observer;
    mutable std::mutex m_mutex;
    bool m_heldBack;
    std::vector<Change> m_held;
    // What this line set while held back, for its own reads.
    std::map<app::Control, GbkText> m_texts;
    std::optional<int> m_progress;
};

// One line of the list as its worker sees it.
class LineRun
{
  public:
    // A line whose turn has come: its output goes to the model.
    LineRun(app::MainWindowModel& model, int line, GbkText text, GbkText progressText,
            const OutcomeObserver* observer = nullptr);
    // A line started ahead of its turn: its output is held back.
    struct Ahead {
    };
    LineRun(app::MainWindowModel& model, int line, GbkText text, GbkText progressText, Ahead,
            const OutcomeObserver* observer = nullptr);

    int line() const { return m_line; } // 1-based
    const GbkText& text() const { return m_text; }
    const GbkText& progressText() const { return m_progressText; }
    LineOutput& output() { return m_output; }
    LineKind kind() const { return classifyLine(m_text); }

    // What happened on this line, in the order it happened; kept after the line ends, for a
    // report of the batch.
    void record(const Outcome& outcome);
    std::vector<Outcome> outcomes() const;
    // Pictures this line has written so far: what its counter shows.
    int newFiles() const { return m_newFiles.load(); }
    int addNewFile() { return ++m_newFiles; }
    // The folder the line wrote into, once known (empty for none).
    GbkText folder() const;
    // The item's title, once known.
    void setTitle(GbkText title);
    GbkText title() const;

    // Blocks until the line's turn has come (at once for a line whose turn it is). A stopping
    // batch still gives every line started ahead its turn; only a driver going away abandons it.
    // True when its turn has come.
    bool waitForTurn();
    // The folder the line writes into, known once its page is read. A line started ahead that
    // shares its folder with a line before it still running (items without folders of their own,
    // the same item twice) waits here for its turn, so that names already taken resolve as in
    // list order.
    void claimFolder(const GbkText& folder);

    // For the driver. The line before this one while it has not had its turn (none for the line
    // whose turn it is): its folder, and those of the lines before it, are compared in
    // claimFolder.
    void setPrevious(std::shared_ptr<LineRun> previous);
    // The worker is over, whether or not the turn has come.
    bool finished() const;
    // Told on the line's own thread when the line, ahead of its turn, stops to wait for it: it
    // fetches nothing meanwhile. Set before the worker starts.
    void setOnParked(std::function<void()> onParked) { m_onParked = std::move(onParked); }
    // Waiting for its turn in waitForTurn.
    bool parked() const;
    // The turn comes: held-back output is shown, waiters wake. Returns true when the worker had
    // already finished, so that the caller hands the line back.
    bool takeTurn(std::uint64_t runNumber);
    // The worker is over. Returns the run number to hand back when the turn has come, else 0
    // (takeTurn then hands back).
    std::uint64_t finish();
    // No turn will come (the driver is going away): waits end.
    void abandon();

  private:
    int m_line;
    GbkText m_text;
    GbkText m_progressText;
    LineOutput m_output;
    std::atomic<bool> m_abandoned{false};
    std::atomic<int> m_newFiles{0};
    mutable std::mutex m_outcomesMutex;
    std::vector<Outcome> m_outcomes;
    GbkText m_title;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_turn;
    bool m_finished = false;
    bool m_parked = false;
    std::function<void()> m_onParked;
    std::uint64_t m_runNumber = 0;
    std::optional<GbkText> m_folder;
    std::shared_ptr<LineRun> m_previous;
};

} // namespace taotu::batch
