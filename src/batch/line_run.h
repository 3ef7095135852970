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
#include "batch/line_events.h"
#include "batch/outcome.h"
#include "runtime/text.h"

// The run of one line of a batch. A line normally runs when its turn comes, and its events go
// straight to the batch's listeners. With many transfers at once, the items after the current
// one may start early: they fetch their pages, descriptions and pictures meanwhile, but what they
// would show is held back and shown, in order, when each one's turn comes. The log then reads as if
// every line ran in turn, and the status line and progress follow the line whose turn it is.

namespace taotu::batch
{

using runtime::GbkText;

// A line's events: handed to the listener, or held back until the line's turn. Thread-safe. The
// option states and the save folder are read from the window model at the moment a step needs
// them; nothing the line shows is ever read back.
class LineOutput
{
  public:
    LineOutput(const app::MainWindowModel& model, LineListener& listener, int line,
               GbkText progressText, bool heldBack);
    // Events go straight to a view of the model of this output's own (a line run outside a
    // driver).
    LineOutput(app::MainWindowModel& model, bool heldBack, GbkText progressText = {});
    // A part of a line's output (one step of an item running beside the others): it reads the
    // line's model and names its progress, its events go to listener, held back until release().
    LineOutput(const LineOutput& line, LineListener& listener, bool heldBack);

    void send(LineEventBody body);
    void began(LineKind kind) { send(LineBegan{kind}); }
    // The step begins: the status line names it (and its subject).
    void step(Step step, std::string_view subject = {});
    void setProgress(int position);
    // The position this line last set (0 before it set any).
    int progress() const;
    // An outcome: the log shows it, the counters and the report count it.
    void show(const Outcome& outcome) { send(OutcomeEvent{outcome}); }
    void note(NoteKind kind, std::string_view subject, std::string_view detail = {});
    void showDescription(std::string_view text) { send(DescriptionShown{GbkText(text)}); }
    void listStyleSheet(std::string_view address) { send(StyleSheetListed{GbkText(address)}); }
    void done() { send(LineDone{}); }

    bool checked(app::Option option) const { return m_model.checked(option); }
    GbkText saveFolder() const { return m_model.text(app::Control::SaveFolderBox); }

    // Hands over what was held back, in the order it was made; from then on every event goes
    // straight to the listener.
    void release();
    bool heldBack() const;

  private:
    const app::MainWindowModel& m_model;
    std::unique_ptr<LineListener> m_ownView;
    LineListener& m_listener;
    const int m_line;
    const GbkText m_progressText;
    mutable std::mutex m_mutex;
    bool m_heldBack;
    std::vector<LineEventBody> m_held;
    int m_progress = 0;
};

// One line of the list as its worker sees it.
class LineRun
{
  public:
    // A line whose turn has come: its events go to the listener.
    LineRun(const app::MainWindowModel& model, LineListener& listener, int line, GbkText text,
            GbkText progressText);
    // A line started ahead of its turn: its events are held back.
    struct Ahead {
    };
    LineRun(const app::MainWindowModel& model, LineListener& listener, int line, GbkText text,
            GbkText progressText, Ahead);
    // A line run outside a driver, in its turn: its events go straight to a view of the model.
    LineRun(app::MainWindowModel& model, int line, GbkText text, GbkText progressText);

    int line() const { return m_line; } // 1-based
    const GbkText& text() const { return m_text; }
    const GbkText& progressText() const { return m_progressText; }
    LineOutput& output() { return m_output; }
    LineKind kind() const { return classifyLine(m_text); }

    // What happened on this line so far, in the order it happened, for the line's own steps.
    void record(const Outcome& outcome);
    std::vector<Outcome> outcomes() const;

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
    // Told on the line's own thread when the line, ahead of its turn, stops to wait for it, or
    // begins to wait only for its pictures: it starts no request of its own meanwhile. Set
    // before the worker starts.
    void setOnParked(std::function<void()> onParked) { m_onParked = std::move(onParked); }
    // Waiting for its turn in waitForTurn.
    bool parked() const;
    // With nothing left to do for now but wait for its pictures' transfers (see
    // PicturesInFlight): it starts no request of its own.
    bool waitingOnPictures() const;
    // While one lives, the line only waits for its pictures to arrive: their transfers run in the
    // batch's shared pool, so the line gives its place among the lines ahead to the next one. A
    // picture that waits long for a retry then holds back no other line.
    class PicturesInFlight
    {
      public:
        explicit PicturesInFlight(LineRun& run);
        ~PicturesInFlight();
        PicturesInFlight(const PicturesInFlight&) = delete;
        PicturesInFlight& operator=(const PicturesInFlight&) = delete;

      private:
        LineRun& m_run;
    };
    // Told while a step of the line fetches something other than pictures beside the line's
    // pictures in flight (an item's description while its main pictures download): the line is
    // then not only waiting for its pictures. Calls nest; each begin has its end.
    void beginOwnFetch();
    void endOwnFetch();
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
    mutable std::mutex m_outcomesMutex;
    std::vector<Outcome> m_outcomes;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_turn;
    bool m_finished = false;
    bool m_parked = false;
    int m_picturesInFlight = 0;
    int m_ownFetches = 0;
    std::function<void()> m_onParked;
    std::uint64_t m_runNumber = 0;
    std::optional<GbkText> m_folder;
    std::shared_ptr<LineRun> m_previous;
};

} // namespace taotu::batch
