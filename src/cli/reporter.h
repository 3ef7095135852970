#pragma once

#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>

#include "app/main_window_model.h"
#include "batch/batch_driver.h"
#include "cli/options.h"
#include "runtime/encoding.h"
#include "runtime/text.h"
#include "runtime/web.h"
#include "store/store_harvest.h"
#include "store/store_link_model.h"

// What the command line prints of a batch or a shop harvest: log lines, status changes, a
// progress bar on a terminal, and the closing summary.

namespace taotu::cli
{

using app::Control;
using runtime::GbkText;

// The progress bar on a terminal's standard error: drawn over itself, cleared before a line.
class TerminalBar
{
  public:
    TerminalBar(std::ostream& err, bool enabled) : m_err(err), m_enabled(enabled) {}

    bool shown() const { return m_shown; }

    void draw(int position);

    void clear();

  private:
    std::ostream& m_err;
    bool m_enabled;
    bool m_shown = false;
};

// Prints what the batch's events say: complete log lines and status changes, rendered as the
// window's; the progress bar and the message boxes as the model shows them.
class Reporter final : public batch::LineListener
{
  public:
    Reporter(const app::MainWindowModel& model, std::ostream& out, std::ostream& err,
             bool showProgress, Verbosity verbosity);

    // One finished request, in verbose mode.
    void onRequest(std::string_view address, const runtime::WebResult& result);

    void onChange(Control control);

    // An event of the batch. Quiet mode prints the failures, and only them: what is a failure is
    // the outcome's kind, never its text.
    void lineEvent(const batch::LineEvent& event) override;

    void finish();

    // Whether the batch refused to start (its message is on standard error).
    bool refused() const;

  private:
    void onOutcome(const batch::Outcome& outcome);
    void takeLog(const GbkText& fresh);

    // A picture line appended without a line break ends when anything else changes.
    void flushPartial();

    void printLogLine(const GbkText& line) { printLine("  " + runtime::GbkToUtf8Lossy(line)); }

    void printMessages();

    void printLine(const std::string& line);

    void drawBar(int position);

    void clearBar() { m_bar.clear(); }

    const app::MainWindowModel& m_model;
    std::ostream& m_out;
    std::ostream& m_err;
    TerminalBar m_bar;
    Verbosity m_verbosity;
    mutable std::mutex m_mutex;
    GbkText m_partial;
    bool m_refused = false;
    GbkText m_lastStatus;
    std::size_t m_printedMessages = 0;
    int m_lastProgress = 0;
};

// Prints the harvested addresses as they arrive, one per line, and draws the progress bar.
class ShopReporter
{
  public:
    ShopReporter(const store::StoreLinkModel& model, std::ostream& out, std::ostream& err,
                 bool showProgress);

    void onChange(store::StoreControl control);

    void finish();

    // A listing page that could not be fetched, with its reason, as the batch log names one.
    void printFailure(const store::PageFailure& failure);

  private:
    // Nothing clears the box on the command line, so what is new is what follows the offset.
    void takeLinks();

    void printMessages();

    void drawBar();

    void clearBar() { m_bar.clear(); }

    const store::StoreLinkModel& m_model;
    std::ostream& m_out;
    std::ostream& m_err;
    TerminalBar m_bar;
    std::mutex m_mutex;
    std::size_t m_offset = 0;
    std::size_t m_printedMessages = 0;
};

// A message for the terminal: UTF-8 with the platform's line ends.
std::string terminalText(std::string_view text);

// The batch's closing figures, every one counted from outcomes.
void printSummary(const batch::BatchDriver& driver, std::ostream& out);

} // namespace taotu::cli
