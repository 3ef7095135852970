#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "app/event_loop.h"
#include "app/main_window_model.h"
#include "app/text_catalogue.h"
#include "batch/batch_driver.h"
#include "batch/line_events.h"
#include "batch/picture_fetch.h"
#include "fixture/batch_run.h"
#include "fixture/test_paths.h"
#include "runtime/encoding.h"

namespace taotu::testing
{
namespace
{

using app::Control;
using runtime::WebFailure;

// Every event the batch told, in the order it was told.
class Recorder final : public batch::LineListener
{
  public:
    void lineEvent(const batch::LineEvent& event) override
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }
    std::vector<batch::LineEvent> events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

  private:
    std::mutex m_mutex;
    std::vector<batch::LineEvent> m_events;
};

// Lines run ahead of their turn tell their events in list order, and the window's log is exactly
// what the one renderer makes of them.
TEST(LineEvents, ListenersHearEveryLineInListOrderAndTheLogIsTheirRendering)
{
    TempFolder save;
    app::MainWindowModel model;
    app::LocalEventLoop loop;
    batch::BatchDriver driver(model, loop);
    Recorder recorder;
    driver.addLineListener(&recorder);
    driver.setLinesAhead(4);
    driver.setItemWorker(
        [](const batch::BatchContext& context, batch::LineRun& run) {
            run.output().began(batch::LineKind::Item);
            run.output().step(batch::Step::MainPictures);
            for (int i = 1; i <= 3; ++i) {
                const std::string address = run.text() + "/" + std::to_string(i) + ".jpg";
                run.output().note(batch::NoteKind::PictureListed, address);
                batch::Outcome o;
                o.kind = i == 2 ? batch::OutcomeKind::FetchFailed : batch::OutcomeKind::Saved;
                o.subject = address;
                o.failure = runtime::WebFailure::HttpStatus;
                o.status = 404;
                context.report(run, o);
            }
        },
        [](std::string_view) { return true; });
    std::string list;
    for (int line = 1; line <= 12; ++line)
        list += "http://item.example/" + std::to_string(line) + "\r\n";
    model.setText(Control::SaveFolderBox, save.str());
    model.setText(Control::UrlListBox, list);
    ASSERT_TRUE(pressAndRunBatch(loop, model, driver, std::chrono::seconds(20)));

    std::string rendered;
    int lastLine = 0;
    int counted = 0;
    for (const batch::LineEvent& event : recorder.events()) {
        rendered += batch::renderLog(event);
        if (event.line == 0)
            continue;
        EXPECT_GE(event.line, lastLine);
        lastLine = event.line;
        if (const auto* o = std::get_if<batch::OutcomeEvent>(&event.body))
            counted += batch::isFailure(o->outcome) ? 1 : 0;
    }
    EXPECT_EQ(lastLine, 12);
    EXPECT_EQ(rendered, model.text(Control::LogBox));
    EXPECT_NE(rendered.find(app::texts().fetchFailedLine), std::string::npos);
    EXPECT_EQ(counted, driver.fetchesFailed());
    EXPECT_EQ(counted, 12);
    // The counter followed the last line's own files.
    EXPECT_EQ(driver.filesWritten(), 24);
}

// The window and the log word every failure from the catalogue: the transfer library's English
// goes to the verbose request lines only.
TEST(LineEvents, NoFailureReasonCarriesTheLibrarysWords)
{
    const std::string english = "URL rejected: Malformed input to a URL function";
    for (WebFailure failure :
         {WebFailure::BadAddress, WebFailure::Tls, WebFailure::Reset, WebFailure::Other,
          WebFailure::Resolve, WebFailure::Refused, WebFailure::TooLarge}) {
        runtime::WebResult result;
        result.failure = failure;
        result.error = english;
        const std::string reason = batch::FetchFailureReason(result);
        SCOPED_TRACE(static_cast<int>(failure));
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(reason.find("URL"), std::string::npos) << runtime::GbkToUtf8Lossy(reason);
        EXPECT_EQ(reason.find("Malformed"), std::string::npos);
        // Chinese from the catalogue: every reason holds GBK bytes.
        bool gbkBytes = false;
        for (unsigned char c : reason)
            gbkBytes = gbkBytes || c >= 0x80;
        EXPECT_TRUE(gbkBytes) << runtime::GbkToUtf8Lossy(reason);
    }
}

// A batch that does not start tells why as one typed event, which the window shows as its
// message box.
TEST(LineEvents, ARefusedBatchIsOneTypedEvent)
{
    app::MainWindowModel model;
    app::LocalEventLoop loop;
    batch::BatchDriver driver(model, loop);
    Recorder recorder;
    driver.addLineListener(&recorder);
    model.setText(Control::UrlListBox, "nothing here");
    ASSERT_TRUE(pressAndRunBatch(loop, model, driver, std::chrono::seconds(20)));
    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 1u);
    const auto* refused = std::get_if<batch::BatchRefused>(&events.front().body);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->refusal, batch::Refusal::NoLinks);
    ASSERT_EQ(model.messages().size(), 1u);
    EXPECT_EQ(model.messages().front().text, app::texts().noLinks);
}

} // namespace
} // namespace taotu::testing
