#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch/line_events.h"
#include "fixture/test_paths.h"
#include "report/batch_report_writer.h"
#include "runtime/encoding.h"

namespace taotu::testing
{
namespace
{

namespace fs = std::filesystem;
using batch::LineEvent;
using batch::Outcome;
using batch::OutcomeKind;
using report::EntryGatherer;

LineEvent outcomeOn(int line, OutcomeKind kind, std::string path = {},
                    batch::PictureRole role = batch::PictureRole::None)
{
    Outcome o;
    o.kind = kind;
    o.subject = "http://img.example/" + std::to_string(line) + ".jpg";
    o.path = std::move(path);
    o.role = role;
    if (kind == OutcomeKind::FetchFailed) {
        o.failure = runtime::WebFailure::HttpStatus;
        o.status = 404;
    }
    return {line, batch::OutcomeEvent{o}};
}

LineEvent ended(int line, const std::string& text)
{
    return {line, batch::LineEnded{text}};
}

// The page's entries come from the lines' events alone: each line's outcomes, its item's title
// and folder, closed by its end. The batch's own events belong to no line, a line that has not
// ended has no entry, and the failure figures count the outcome events by kind, as the summary
// counts them.
TEST(ReportEvents, EachLinesEntryIsMadeFromItsOwnEventsUpToItsEnd)
{
    TempFolder save;
    const std::string batchPath = save.str() + "/";
    fs::create_directories(save.path() / "101" / gbk("主图"));
    batch::ItemFinished item;
    item.title = gbk("外套");
    item.folder = batchPath + "101/";

    Outcome stopped;
    stopped.kind = OutcomeKind::BatchStopped;
    const std::vector<LineEvent> events{
        {1, batch::LineBegan{batch::LineKind::Item}},
        outcomeOn(1, OutcomeKind::Saved, batchPath + "101/" + gbk("主图") + "/1.jpg",
                  batch::PictureRole::Main),
        outcomeOn(1, OutcomeKind::Saved, batchPath + "101/d/1.jpg",
                  batch::PictureRole::Description),
        outcomeOn(1, OutcomeKind::FetchFailed),
        outcomeOn(1, OutcomeKind::WriteFailed, batchPath + "101/2.jpg"),
        outcomeOn(1, OutcomeKind::Stopped),
        {1, item},
        // The batch's own: no line's.
        {0, batch::OutcomeEvent{stopped}},
        ended(1, "http://item.example/?id=101"),
        outcomeOn(2, OutcomeKind::Saved, batchPath + "2.jpg"),
        {2, batch::LineDone{}},
        ended(2, "http://img.example/2.jpg"),
        // Line 3 never ends: it has no entry.
        outcomeOn(3, OutcomeKind::FetchFailed),
    };
    EntryGatherer gathered;
    int failedFetches = 0;
    int failedWrites = 0;
    for (const LineEvent& event : events) {
        gathered.take(event, batchPath);
        if (const auto* o = std::get_if<batch::OutcomeEvent>(&event.body);
            o && event.line >= 1 && event.line <= 2) {
            failedFetches += batch::talliedAs(o->outcome.kind) == batch::Tally::FetchFailed;
            failedWrites += batch::talliedAs(o->outcome.kind) == batch::Tally::WriteFailed;
        }
    }

    const std::vector<report::ReportEntry>& entries = gathered.entries();
    ASSERT_EQ(entries.size(), 2u);
    const report::ReportEntry& first = entries[0];
    EXPECT_EQ(first.line, 1);
    EXPECT_EQ(first.kind, report::EntryKind::Item);
    EXPECT_EQ(first.address, "http://item.example/?id=101");
    EXPECT_EQ(first.title, gbk("外套"));
    EXPECT_EQ(first.folder, "101");
    EXPECT_EQ(first.pictures, std::vector<std::string>{"101/" + gbk("主图") + "/1.jpg"});
    EXPECT_EQ(first.descriptionPictures, 1);
    EXPECT_EQ(first.failedFetches, 1);
    EXPECT_EQ(first.failedWrites, 1);
    ASSERT_EQ(first.failures.size(), 2u);
    EXPECT_EQ(runtime::GbkToUtf8Lossy(first.failures[0]),
              "下载失败：http://img.example/1.jpg（HTTP 404）");
    const report::ReportEntry& second = entries[1];
    EXPECT_EQ(second.kind, report::EntryKind::Picture);
    EXPECT_TRUE(second.title.empty());
    EXPECT_EQ(second.pictures, std::vector<std::string>{"2.jpg"});
    EXPECT_TRUE(second.failures.empty());
    int entryFetches = 0;
    int entryWrites = 0;
    for (const report::ReportEntry& e : entries) {
        entryFetches += e.failedFetches;
        entryWrites += e.failedWrites;
    }
    EXPECT_EQ(entryFetches, failedFetches);
    EXPECT_EQ(entryWrites, failedWrites);

    // A continued batch runs line 2 on again: its entry goes, and line 3's open events with it.
    gathered.dropFrom(2);
    gathered.take(ended(3, "http://item.example/?id=103"), batchPath);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].line, 3);
    EXPECT_EQ(entries[1].failedFetches, 0);
    gathered.clear();
    EXPECT_TRUE(gathered.entries().empty());
}

} // namespace
} // namespace taotu::testing
