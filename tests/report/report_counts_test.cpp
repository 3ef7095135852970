#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "app/event_loop.h"
#include "app/main_window_model.h"
#include "batch/batch_driver.h"
#include "fixture/batch_run.h"
#include "fixture/test_paths.h"
#include "report/batch_report_writer.h"
#include "runtime/encoding.h"

namespace taotu::testing
{
namespace
{

using app::Control;
using batch::Outcome;
using batch::OutcomeKind;

// The figure the report page shows under its label, -1 when the page shows none.
int pageFigure(const std::string& page, const std::string& label)
{
    std::smatch found;
    if (!std::regex_search(page, found, std::regex(label + "：<b>([0-9]+)</b>")))
        return -1;
    return std::stoi(found[1]);
}

// The report and the summary count one batch the same way: failed downloads and failed writes by
// their kind; a picture cut off by a stop is a stop, and a line whose worker failed is counted
// apart, in both.
TEST(ReportCounts, TheReportsFailureFigureIsTheSummarysFailedDownloadsAndWrites)
{
    TempFolder save;
    app::MainWindowModel model;
    app::LocalEventLoop loop;
    batch::BatchDriver driver(model, loop);
    report::BatchReportWriter writer(driver);
    driver.setItemWorker([](const batch::BatchContext& context, batch::LineRun& run) {
        auto report = [&](OutcomeKind kind) {
            Outcome o;
            o.kind = kind;
            o.subject = run.text() + "/picture.jpg";
            o.path = context.batchPath() + "picture.jpg";
            o.failure = runtime::WebFailure::Reset;
            context.report(run, o);
        };
        report(OutcomeKind::FetchFailed);
        if (run.line() == 2) {
            report(OutcomeKind::WriteFailed);
            report(OutcomeKind::DescriptionUnreadable);
        }
        if (run.line() == 3) {
            report(OutcomeKind::Stopped);
            context.reportLineFault(run, "broken page");
        }
    });
    model.setText(Control::SaveFolderBox, save.str());
    model.setText(Control::UrlListBox, "a.htm\r\nb.htm\r\nc.htm");
    ASSERT_TRUE(pressAndRunBatch(loop, model, driver, std::chrono::seconds(20)));

    ASSERT_FALSE(writer.lastReport().empty()) << writer.lastFailure();
    const std::string page = readFile(runtime::GbkToUtf8Lossy(writer.lastReport()));
    EXPECT_EQ(driver.fetchesFailed(), 4);
    EXPECT_EQ(driver.writesFailed(), 1);
    EXPECT_EQ(driver.linesFailed(), 1);
    EXPECT_EQ(pageFigure(page, "失败"), driver.fetchesFailed() + driver.writesFailed()) << page;
}

} // namespace
} // namespace taotu::testing
