#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/line_run.h"
#include "item/data_object.h"
#include "runtime/text.h"

namespace taotu::batch
{
class BatchContext;
class DownloadArchive;
} // namespace taotu::batch

namespace taotu::item
{

class PackageExport;
class MarketplaceApi;
class ItemPictures;

using runtime::ByteBlock;
using runtime::GbkText;
using runtime::TextList;

// The state of one run of the item worker, shared by its steps and discarded at its hand-back.
// Only the worker's own thread touches it. Steps that run at once each work on a copy of their
// own, their output held back in step order; what they share is behind ItemPictures.
struct ItemJob {
    ItemJob(const batch::BatchContext& batchContext, batch::LineRun& lineRun)
        : context(batchContext), run(lineRun)
    {
    }

    // The batch as the worker sees it: its folder, its list, its stop and the line's outcomes.
    const batch::BatchContext& context;
    // The item's line: what the item shows goes through its output, which holds it back while
    // the item runs ahead of its turn.
    batch::LineRun& run;
    batch::LineOutput& out() { return stepOutput != nullptr ? *stepOutput : run.output(); }
    // An outcome of the item: shown, kept with the line and counted, in the item's order.
    void report(const batch::Outcome& outcome) const;
    // "（" + the line's progress + step.
    GbkText statusText(std::string_view step) const;

    GbkText address;     // the line as the user typed it
    GbkText pageAddress; // what the page's relative addresses are resolved against
    GbkText folderName;  // empty when the item's files go straight into the batch folder
    GbkText itemId;      // cut from the address; empty when none was taken
    // The download archive the item is looked up in and recorded in (null: none), and its line
    // for the item once the marketplace and the item number are known.
    batch::DownloadArchive* archive = nullptr;
    std::string archiveKey;
    GbkText title;       // the cleaned page title; empty when none was taken
    ByteBlock pageBytes; // the page as GBK text, before the parenthesis replacement
    GbkText pageText;    // the page with every ")" turned into a double quote
    // The charset the item page declares (empty when it declares none): what its description is
    // read in when the description declares none.
    std::string pageCharset;
    // The page as it arrived and its Content-Type, until its data object has been read from them.
    ByteBlock pageArrived;
    std::string pageContentType;
    TextList pageMatches;                      // every harvest match in pageText, in page order
    std::vector<std::size_t> pageMatchOffsets; // where each of pageMatches begins in pageText
    // The item's description as the description step made it: the text its local page holds,
    // handed on to the package export. The window's ScratchBox only mirrors it.
    GbkText description;
    // The item as the page's data object describes it; absent for pages without a readable one.
    std::optional<DataObjectItem> dataObject;
    GbkText savedJsonPath; // the .json file the line names; empty for a page address
    GbkText batchPath;     // ends with a separator
    GbkText itemPath;      // ends with a separator; batchPath when folderName is empty
    int newFileCount = 0;  // pictures written by this run
    // Every picture the item has as a file, by what tells it from the others: the file it went
    // to first. A picture is fetched once per item, whichever steps and folders name it.
    std::map<GbkText, GbkText> pictureFiles;
    TextList unmadeFolders; // folders that could not be made, each logged once
    // The step whose pictures are being saved, told with each of their outcomes.
    batch::PictureRole pictureRole = batch::PictureRole::None;
    int picturesNamed = 0;   // pictures the item's steps named, each once per name
    int picturesMissing = 0; // of those, pictures that failed or were cut off by a stop
    bool ranWhole = false;   // every step of the item ran (none ended it early)
    PackageExport* packageExport = nullptr; // the CSV package export, when one is wired in
    GbkText packageFolder; // set by the package export; ends with a separator, empty for none
    // While the item's steps run at once: the step's own output, which holds back what the step
    // shows until the steps before it are done; the pictures the steps share; whether this is
    // the first step naming pictures, whose claims the later steps wait for.
    batch::LineOutput* stepOutput = nullptr;
    ItemPictures* sharedPictures = nullptr;
    bool leadsPictures = false;
    // The marketplace's API, when the user asked for it; the items of the sites it answers for
    // are then read through it instead of their pages.
    MarketplaceApi* api = nullptr;
};

} // namespace taotu::item
