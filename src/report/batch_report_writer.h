#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "batch/batch_driver.h"
#include "batch/outcome.h"
#include "report/batch_report.h"
#include "report/picture_work.h"

// Gathers what every line of a batch did from the line's events, and writes the batch's report
// page into the batch folder when the batch ends, stopped or not. The log and every other file of
// the batch are untouched by it.

namespace taotu::report
{

// A line's entry on the page, from the line as given, its title and folder and its outcomes.
// batchPath is the batch folder with its closing separator; paths outside it get no link.
ReportEntry entryForLine(int line, std::string_view text, std::string_view title,
                         std::string_view folder, const std::vector<batch::Outcome>& outcomes,
                         std::string_view batchPath);

// The entries of a batch's lines, made from their events: a line's outcomes as they come, its
// item's title and folder (ItemFinished), and its end (LineEnded), which makes the entry. The
// batch's own events (line 0: the batch stopping, a picture nothing could be made of) belong to
// no line. Not thread-safe.
class EntryGatherer
{
  public:
    // Takes one event. batchPath (the batch folder with its closing separator) is read when the
    // event ends its line.
    void take(const batch::LineEvent& event, std::string_view batchPath);
    // The entries of the lines that ended, in the order they ended.
    std::vector<ReportEntry>& entries() { return m_entries; }
    // Forgets every entry and every line still open.
    void clear();
    // Forgets the entries of fromLine and the lines after it, which run again.
    void dropFrom(int fromLine);
    // Failed downloads and writes of the batch's own (the combined package written at the end),
    // which belong to no line but count in the summary's figures.
    int batchFailures() const { return m_batchFailures; }

  private:
    struct Open {
        GbkText title;
        GbkText folder;
        std::vector<batch::Outcome> outcomes;
    };
    std::map<int, Open> m_open;
    std::vector<ReportEntry> m_entries;
    int m_batchFailures = 0;
};

class BatchReportWriter : public batch::BatchListener, public batch::LineListener
{
  public:
    // Listens to the driver's batches and lines for the driver's lifetime, which it must outlive.
    explicit BatchReportWriter(batch::BatchDriver& driver);

    // Off: no page is written (the entries are not gathered either, nor thumbnails made).
    void setEnabled(bool on);
    // The page shows the thumbnails, sizes and repeats this work made of the batch's pictures,
    // waiting for it before the page is written; without, the pictures themselves. Must outlive
    // this.
    void usePictures(PictureWork* work) { m_pictures = work; }
    // The page of the latest batch, empty when none was written.
    GbkText lastReport() const;
    // Why the latest page could not be written (the system's words), empty when it was.
    GbkText lastFailure() const;
    // Told of the page's path each time one is written, at the batch's end on the window thread.
    void setWrittenHandler(std::function<void(const GbkText&)> handler)
    {
        m_written = std::move(handler);
    }

    void batchStarted() override;
    void batchContinued(int fromLine) override;
    void batchEnded() override;
    void lineEvent(const batch::LineEvent& event) override;

  private:
    void writePage();
    batch::BatchDriver& m_driver;
    bool m_enabled = true;
    PictureWork* m_pictures = nullptr;
    std::chrono::steady_clock::time_point m_started;
    mutable std::mutex m_mutex;
    EntryGatherer m_gathered;
    bool m_incomplete = false;
    GbkText m_lastReport;
    GbkText m_lastFailure;
    std::function<void(const GbkText&)> m_written;
};

} // namespace taotu::report
