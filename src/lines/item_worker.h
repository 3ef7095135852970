#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "batch/batch_driver.h"
#include "batch/download_archive.h"
#include "lines/item_end.h"
#include "lines/item_job.h"
#include "lines/marketplace_api.h"
#include "runtime/web.h"

// The worker for item page lines: names the item folder, fetches the page and its title, and runs
// the main, description and style-sheet picture steps, each behind its option.

namespace taotu::item
{

// Runs on a worker thread for its line, every item in its turn; a step that throws fails the
// line, and the batch moves on.
void ItemWorker(const batch::BatchContext& context, batch::LineRun& run);
// What the worker is handed beyond the batch: the CSV package export, the marketplace's API.
// Each may be absent, and must outlive every batch it serves.
struct ItemServices {
    PackageExport* packageExport = nullptr;
    MarketplaceApi* api = nullptr;
    // Items it holds are skipped, items whose every picture landed are recorded in it; unused
    // while it is not open.
    batch::DownloadArchive* archive = nullptr;
    // Told of every item's end after the package export's item exports and the archive's record.
    std::vector<ItemEndSubscriber*> atItemEnd = {};
};
// Makes the item worker with these services the driver's. With many transfers at once, the next
// item line starts while the current one downloads, its output held back until its turn. At each
// item's end the package export's item exports run, then the archive's record, then atItemEnd's
// subscribers, in that order, on the item's own line.
void setItemWorker(batch::BatchDriver& driver, ItemServices services = {});

enum class SaveOutcome {
    Saved,   // fetched, written and counted
    Skipped, // a file of that name exists; nothing fetched
    Failed,  // the fetch or the write failed; nothing written, logged as failed with the reason
    Stopped, // the batch is stopping; nothing fetched, nothing logged
    Reused,  // the item saved this picture under another name already: a second name of that file
};

// The one routine that logs, skips, counts, fetches and writes a picture. folder ends with a
// separator. A caller's picture number advances whatever the outcome: a picture's name then
// depends only on its place in the page, never on what the folder already holds, so a later run
// into the same folder fetches exactly the pictures that are missing, each under its own name.
SaveOutcome savePicture(ItemJob& job, std::string_view address, std::string_view folder,
                        std::string_view fileName);

// The pictures of one step: each is planned in page order under its name, then all are fetched
// together, as many at once as the fetch settings allow. Within one item a picture is fetched
// once: a picture the item saved already (under another name, in another folder or earlier in
// the plan) gets that file under its new name as well, a hard link or a copy. The log, the counter
// and the batch's figures come out as when each is saved in turn with savePicture, in the planned
// order. With one job at a time each picture is saved with savePicture as it is added, exactly as
// in turn.
class PicturePlan
{
  public:
    // Logged: every picture's address is logged and a picture already there is reported, as the
    // picture steps show them. Quiet: only failures are logged (the CSV package's pictures).
    enum Mode { Logged, Quiet };
    explicit PicturePlan(ItemJob& job, Mode mode = Logged);
    // Plans a picture into folder (ending with a separator); true when it will be skipped
    // because a file of that name is there already.
    bool add(GbkText address, std::string_view folder, std::string_view fileName);
    // Fetches the planned pictures; their outcomes in the planned order.
    std::vector<SaveOutcome> run();

  private:
    struct Entry {
        GbkText address;
        GbkText folder;
        GbkText fileName;
        GbkText path;
        bool present;
        GbkText key;                // what tells this picture from others of the item
        GbkText reusedFrom;         // a file of the item's holding the picture already
        std::ptrdiff_t reuses = -1; // an earlier entry of the plan whose file this one reuses
        // The item's first picture step, running beside this one, names the picture too: its
        // outcome decides whether this entry reuses that file or fetches.
        bool awaits = false;
    };
    ItemJob& m_job;
    const Mode m_mode;
    const bool m_oneAtATime;
    std::vector<Entry> m_entries;
    std::vector<SaveOutcome> m_done; // one at a time: the outcomes so far
    SaveOutcome reuse(const Entry& entry, std::string_view from);
    void remember(const Entry& entry, SaveOutcome outcome);
    // The file the item has for a picture, empty for none; had when this entry may take it as
    // a second name (it is another file, and still there).
    GbkText hadFile(const GbkText& key) const;
    static GbkText reusable(const Entry& entry, const GbkText& had);
};

// Fetches a page, description or style sheet. Whatever body arrives is returned, an error page
// included; a fetch that failed is also logged as failed with its reason and counted in the
// batch's figures. Nothing is fetched once the batch is stopping.
runtime::ByteBlock fetchForItem(ItemJob& job, std::string_view address,
                                const runtime::WebRequestOptions& options = {});
// The same with the whole transfer: the body and its Content-Type among the rest.
runtime::WebResult fetchResultForItem(ItemJob& job, std::string_view address,
                                      const runtime::WebRequestOptions& options = {});
// One call of the marketplace's API for the job's item (job.api must be set): the answer when it
// succeeded. Otherwise the failure is logged with the answer's ret and counted, or, when the
// marketplace asks for a human check, the batch stops with a message that says what to do.
std::optional<runtime::ByteBlock> callMarketplaceApi(ItemJob& job, const MtopCall& call);
// The same as GBK text: decoded by its declared charset (inheritedCharset when it declares
// none and that is given), its protocol-relative addresses made absolute.
runtime::GbkText fetchTextForItem(ItemJob& job, std::string_view address,
                                  std::string_view inheritedCharset = {});
// A page, description or style sheet received as bytes, as the page rules read it.
runtime::GbkText pageTextOf(std::string_view bytes, std::string_view contentType,
                            std::string_view inheritedCharset = {});

// An input line that names an item page saved on this computer: a "file://" address, or a path
// ending in ".html" or ".htm" that is not a web address. Its file-system path, or empty.
runtime::GbkText savedPagePath(std::string_view line);

// Writes one of the item's own files (the record file, the local description page); a failed
// write is logged with its cause and counted apart from failed downloads.
bool writeItemFile(ItemJob& job, std::string_view path,
                   std::initializer_list<std::string_view> blocks);
// Appends to one of the item's files (a batch file of the exports), a failure logged and counted
// as writeItemFile's.
bool appendItemFile(ItemJob& job, std::string_view path, std::string_view bytes);
// Makes one folder level unless a folder is there; one that cannot be made is reported once per
// item with its cause. False when the folder is not there.
bool makeItemFolder(ItemJob& job, std::string_view folder);
// A line naming a data object or API answer saved on this computer: a path ending in ".json"
// that is no web address. The path, or empty.
runtime::GbkText savedJsonPath(std::string_view line);
// The description answer saved for the item of this job: the next line of the list when it is a
// saved .json holding one, else for a .json line the file beside it named after the item
// (<item number>.desc.json). Empty when there is none.
runtime::GbkText savedDescriptionAnswer(const ItemJob& job);

// The picture steps, each run only when its option is on.
void saveMainPictures(ItemJob& job);
void saveDescriptionPictures(ItemJob& job);
void saveStyleSheetPictures(ItemJob& job);
// The item's main video, one file beside its folders ("主图视频.mp4"), or under its address name
// without item folders, streamed to disk. An item without one writes and logs nothing.
void saveMainVideo(ItemJob& job);

// The folder a picture step saves into, ending with a separator: with item folders, the item
// folder's subfolder, both made as needed; without, itemPath itself (the batch folder). A folder
// that cannot be made is logged once with its cause; the pictures meant for it then fail to be
// written.
runtime::GbkText pictureFolder(ItemJob& job, std::string_view itemPath, std::string_view subfolder);

} // namespace taotu::item
