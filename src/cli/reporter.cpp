#include "cli/reporter.h"

#include <algorithm>
#include <ostream>

#include "app/text_catalogue.h"
#include "runtime/encoding.h"

namespace taotu::cli
{

void TerminalBar::draw(int position)
{
    if (!m_enabled)
        return;
    const int shown = std::clamp(position, 0, 100);
    const int width = 40;
    // Integer division rounds down, so 37 gives 14 of 40 marks and the bar is full only at 100.
    const int filled = shown * width / 100;
    m_err << "\r[" << std::string(filled, '#') << std::string(width - filled, ' ') << "] " << shown
          << "%" << std::flush;
    m_shown = true;
}

void TerminalBar::clear()
{
    if (m_enabled && m_shown) {
        // The widest bar, at 100%, takes 47 columns, so 50 blanks cover it; a wider bar needs
        // more. The second \r puts the next text at column 0.
        m_err << "\r" << std::string(50, ' ') << "\r" << std::flush;
        m_shown = false;
    }
}

// Quiet turns the bar off here, so the drawing code need not check the verbosity again.
Reporter::Reporter(const app::MainWindowModel& model, std::ostream& out, std::ostream& err,
                   bool showProgress, Verbosity verbosity)
    : m_model(model), m_out(out), m_err(err),
      m_bar(err, showProgress && verbosity != Verbosity::Quiet), m_verbosity(verbosity)
{
}

void Reporter::onRequest(std::string_view address, const runtime::WebResult& result)
{
    std::lock_guard lock(m_mutex);
    // An unfinished log line is printed first, so that the request does not cut into it.
    flushPartial();
    std::string line = "  GET " + runtime::GbkToUtf8Lossy(address) + " -> ";
    line += result.status != 0 ? std::to_string(result.status) : std::string("no response");
    line += ", " + std::to_string(result.body.size()) + " bytes";
    if (!result.ok && !result.error.empty())
        line += " (" + result.error + ")";
    printLine(line);
}

void Reporter::onChange(Control control)
{
    std::lock_guard lock(m_mutex);
    switch (control) {
    case Control::ProgressBar:
        flushPartial();
        drawBar(m_model.progress());
        return;
    case Control::Message:
        flushPartial();
        clearBar();
        printMessages();
        return;
    default:
        // Nothing is printed for other controls. A change another thread made just before
        // (the timer armed by a hand-back) may be heard after the next picture line began,
        // so it must not end that line before its failure note arrives.
        return;
    }
}

void Reporter::lineEvent(const batch::LineEvent& event)
{
    std::lock_guard lock(m_mutex);
    if (const auto* step = std::get_if<batch::StepBegan>(&event.body)) {
        flushPartial();
        if (step->status != m_lastStatus) {
            m_lastStatus = step->status;
            if (m_verbosity != Verbosity::Quiet)
                printLine(runtime::GbkToUtf8Lossy(step->status));
        }
        return;
    }
    if (std::holds_alternative<batch::BatchRefused>(event.body)) {
        m_refused = true;
        return;
    }
    if (const auto* outcome = std::get_if<batch::OutcomeEvent>(&event.body))
        onOutcome(outcome->outcome);
    takeLog(batch::renderLog(event));
}

bool Reporter::refused() const
{
    std::lock_guard lock(m_mutex);
    return m_refused;
}

void Reporter::onOutcome(const batch::Outcome& outcome)
{
    if (m_verbosity != Verbosity::Quiet || !batch::isFailure(outcome))
        return;
    const GbkText text = batch::renderOutcome(outcome);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == GbkText::npos)
            end = text.size();
        printLogLine(text.substr(start, end - start));
        start = end + 2;
    }
}

void Reporter::finish()
{
    std::lock_guard lock(m_mutex);
    flushPartial();
    clearBar();
}

void Reporter::takeLog(const GbkText& fresh)
{
    if (m_verbosity == Verbosity::Quiet || fresh.empty())
        return;
    m_partial += fresh;
    std::size_t end;
    while ((end = m_partial.find("\r\n")) != std::string::npos) {
        printLogLine(m_partial.substr(0, end));
        m_partial.erase(0, end + 2);
    }
}

// Ends a waiting line early, before other output. Whatever the log adds to it later is printed as
// a line of its own.
void Reporter::flushPartial()
{
    if (m_partial.empty())
        return;
    printLogLine(m_partial);
    m_partial.clear();
}

void Reporter::printMessages()
{
    // m_printedMessages counts what was already shown, so repeated notifications print each
    // message once.
    const auto messages = m_model.messages();
    for (; m_printedMessages < messages.size(); ++m_printedMessages)
        m_err << runtime::GbkToUtf8Lossy(messages[m_printedMessages].text) << std::endl;
}

void Reporter::printLine(const std::string& line)
{
    clearBar();
    m_out << line << '\n' << std::flush;
    if (m_bar.shown())
        drawBar(m_lastProgress);
}

void Reporter::drawBar(int position)
{
    // Kept so that printLine can redraw without asking the model.
    m_lastProgress = position;
    m_bar.draw(position);
}

std::string terminalText(std::string_view text)
{
    return runtime::GbkToUtf8Lossy(runtime::TxtReplace(text, "\r\n", "\n"));
}

ShopReporter::ShopReporter(const store::StoreLinkModel& model, std::ostream& out, std::ostream& err,
                           bool showProgress)
    : m_model(model), m_out(out), m_err(err), m_bar(err, showProgress)
{
}

void ShopReporter::onChange(store::StoreControl control)
{
    std::lock_guard lock(m_mutex);
    if (control == store::StoreControl::StoreLinkBox)
        takeLinks();
    else if (control == store::StoreControl::StoreProgressBar)
        drawBar();
    else if (control == store::StoreControl::Message)
        printMessages();
}

void ShopReporter::finish()
{
    std::lock_guard lock(m_mutex);
    takeLinks();
    clearBar();
    printMessages();
}

void ShopReporter::printFailure(const store::PageFailure& failure)
{
    std::lock_guard lock(m_mutex);
    clearBar();
    const auto& t = app::texts();
    m_err << runtime::GbkToUtf8Lossy(runtime::TxtJoin(failure.address, t.fetchFailedOpen,
                                                      failure.reason, t.reasonClose))
          << std::endl;
}

void ShopReporter::takeLinks()
{
    const GbkText links = m_model.text(store::StoreControl::StoreLinkBox);
    std::size_t end;
    // Only links ended by \r\n are printed. With "A\r\nB\r\nC", m_offset goes from 0 to 3 to 6,
    // and C waits for a later call.
    while (m_offset < links.size() && (end = links.find("\r\n", m_offset)) != GbkText::npos) {
        clearBar();
        m_out << runtime::GbkToUtf8Lossy(links.substr(m_offset, end - m_offset)) << '\n';
        m_offset = end + 2;
    }
    m_out << std::flush;
    if (m_bar.shown())
        drawBar();
}

void ShopReporter::printMessages()
{
    const auto messages = m_model.messages();
    for (; m_printedMessages < messages.size(); ++m_printedMessages) {
        clearBar();
        m_err << terminalText(messages[m_printedMessages].text) << std::endl;
    }
}

void ShopReporter::drawBar()
{
    // A bar hidden in the model is erased from the terminal too.
    if (!m_model.progressVisible())
        return clearBar();
    m_bar.draw(m_model.progress());
}

// Takes no reporter's lock, so call it once nothing else writes to out. Zero counts are printed
// too, except for failed lines.
void printSummary(const batch::BatchDriver& driver, std::ostream& out)
{
    const auto& t = app::texts();
    out << runtime::GbkToUtf8Lossy(t.summaryBatchFolder)
        << runtime::GbkToUtf8Lossy(runtime::TxtEscapeControls(driver.lastBatchPath())) << '\n'
        << runtime::GbkToUtf8Lossy(t.summaryWritten) << driver.filesWritten() << '\n'
        << runtime::GbkToUtf8Lossy(t.summaryFailed) << driver.fetchesFailed() << '\n'
        << runtime::GbkToUtf8Lossy(t.summaryWriteFailed) << driver.writesFailed() << '\n'
        << runtime::GbkToUtf8Lossy(t.summarySkipped) << driver.skipped() << '\n';
    if (driver.linesFailed() > 0)
        out << runtime::GbkToUtf8Lossy(t.summaryLinesFailed) << driver.linesFailed() << '\n';
    out << std::flush;
}

} // namespace taotu::cli
