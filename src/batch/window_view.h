#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "app/main_window_model.h"
#include "batch/line_events.h"

// The window as one subscriber of the line events: every event becomes the change of the
// window's controls it stands for (the log, the status line, the progress bar, the counter, the
// picture panel, the download button, the hidden description and style-sheet boxes, a message
// box), with the texts of the one renderer.

namespace taotu::batch
{

class WindowView final : public LineListener
{
  public:
    explicit WindowView(app::MainWindowModel& model) : m_model(model) {}

    void lineEvent(const LineEvent& event) override;

  private:
    app::MainWindowModel& m_model;
    std::mutex m_mutex;
    // The counter counts the files of the line whose events come now.
    int m_counterLine = -1;
    int m_counted = 0;
};

// Hands every event to each listener in the order they were added; one that throws loses the
// event for itself only, and the first such loss of a batch is kept for its end to tell.
class LineEventHub final : public LineListener
{
  public:
    // Added before any batch runs; each must outlive the hub's last event.
    void add(LineListener* listener);
    void lineEvent(const LineEvent& event) override;

    // An event of this line that some listener did not get, out of memory or not. Thread-safe.
    void noteLost(int line, bool outOfMemory);
    struct Lost {
        int line = 0;
        bool outOfMemory = false;
    };
    // The first loss since the last call, if any. Thread-safe.
    std::optional<Lost> takeLost();

  private:
    std::vector<LineListener*> m_listeners;
    std::mutex m_lostMutex;
    std::optional<Lost> m_lost;
};

} // namespace taotu::batch
