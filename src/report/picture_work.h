#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "app/main_window_model.h"
#include "batch/batch_driver.h"
#include "batch/outcome.h"
#include "imaging/work_queue.h"
#include "runtime/text.h"

// What is made of a batch's pictures once they are on disk, off the fetch threads: the copies
// fitted for a shop (上架图片), the JPEG of a WebP, AVIF or PNG, a thumbnail for the report and a
// fingerprint of each main picture. Each line's pictures are gathered from its events and queued
// as the line ends; the batch's end waits for the queue, tells of each picture that could not be
// read, and then the report is written from what was made.

namespace taotu::report
{

using runtime::GbkText;

// The marketplace's zoom view needs at least this many pixels on the shorter side.
inline constexpr int kZoomSize = 700;
// Thumbnails are at most this many pixels on their longer side.
inline constexpr int kThumbnailSize = 320;

// What was made of one saved picture.
struct PictureResult {
    GbkText thumbnail; // its thumbnail, a path below the batch folder; empty for none
    int width = 0;     // its own size; 0 when it could not be read
    int height = 0;
    std::optional<std::uint64_t> hash; // a main picture's fingerprint
    // Something could not be made of it: its pixels could not be read (writeError 0), or what was
    // made could not be written (the system's error number). batch::renderPictureFailure words it.
    bool failed = false;
    int writeError = 0;
};

class PictureWork : public batch::BatchListener, public batch::LineListener
{
  public:
    // Listens to the driver's batches (before any listener added after it, the report's writer
    // among them) and reads the settings from the model as each batch starts. Both must outlive
    // it.
    PictureWork(batch::BatchDriver& driver, app::MainWindowModel& model);
    ~PictureWork() override;

    // Off: no thumbnails are made (the report is not written).
    void setThumbnails(bool on);

    void batchStarted() override;
    void batchContinued(int fromLine) override;
    void batchEnded() override;
    void lineEvent(const batch::LineEvent& event) override;

    // Waits for every picture queued so far.
    void finish();
    // What was made of a picture saved at path (as its outcome names it), once finish returned.
    std::optional<PictureResult> resultFor(const GbkText& path) const;

  private:
    struct Task {
        GbkText path;  // the saved picture
        GbkText shelf; // the folder its shop copies go into; empty for none
        GbkText thumb; // its thumbnail's path; empty for none
        bool main = false;
    };
    // The pictures a line has on disk so far (saved, there already, or reused), and its item's
    // folder.
    struct OpenLine {
        GbkText folder;
        std::vector<GbkText> pictures;
    };
    void lineEnded(batch::LineKind kind, const OpenLine& open);
    void run(const Task& task);
    batch::BatchDriver& m_driver;
    app::MainWindowModel& m_model;
    app::PictureSettings m_settings;
    bool m_thumbnails = true;
    int m_thumbCount = 0;
    mutable std::mutex m_mutex;
    std::map<GbkText, PictureResult> m_results;
    std::map<int, OpenLine> m_open;
    std::vector<GbkText> m_reported; // failures already told
    imaging::WorkQueue m_queue;
};

} // namespace taotu::report
