#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/text.h"

// The page a batch leaves in its folder: every line of the list with what it saved and what
// failed. The page is made of the batch's own files only, linked relative to the batch folder, so
// that it still works when the folder is moved, zipped or opened on another machine. It needs no
// script; every text from outside (addresses, titles, reasons) is shown as text, never as markup.

namespace taotu::report
{

using runtime::GbkText;

// What a line of the list was.
enum class EntryKind { Item, Picture, Package };

// What the page shows of one picture besides its link: a thumbnail made for the page, its own
// size, and which group of repeated pictures it belongs to.
struct PictureView {
    bool made = false; // false: nothing was made of it (a format not known here), the page shows
                       // the picture itself
    GbkText thumbnail; // below the batch folder, "/"-joined; empty when none could be made
    int width = 0;     // the picture's own size; 0 when it could not be read
    int height = 0;
    bool small = false; // shorter than the marketplace's zoom size
    GbkText failure;    // why its pixels could not be read
    int group = 0;      // its group of repeated pictures (1, 2, ...); 0 for none
};

// One picture of a group of repeated pictures: the line it is on, the picture and its thumbnail.
struct RepeatedPicture {
    int line = 0;
    GbkText picture;
    GbkText thumbnail;
};

// One line of the list as the page shows it. Texts are GBK; paths are relative to the batch
// folder, their components joined by "/".
struct ReportEntry {
    int line = 0; // 1-based place in the list
    EntryKind kind = EntryKind::Item;
    GbkText address; // the line as given
    GbkText title;   // an item's cleaned title; empty when none was taken
    GbkText folder;  // an item's own folder; empty when its files went into the batch folder
    // Pictures shown as thumbnails: an item's main and property pictures, or the pictures a
    // picture or package line saved.
    std::vector<GbkText> pictures;
    // One view per picture once the batch's pictures were made into thumbnails; empty before,
    // and the page then shows the pictures themselves.
    std::vector<PictureView> views;
    GbkText video; // an item's main video; empty when it has none
    int descriptionPictures = 0;
    GbkText descriptionPage; // the local description page; empty when there is none
    int otherPictures = 0;
    std::vector<GbkText> failures; // each failure as the log words it, reason included
    // Of the line's outcomes, those that count as failed downloads or failed writes: what the
    // batch's summary counts as 下载失败 and 写入失败.
    int failedFetches = 0;
    int failedWrites = 0;
    // Why the line was not fetched at all (the download archive holds its item), as the log
    // words it; empty when it was.
    GbkText skippedAs;
};

struct ReportSummary {
    GbkText batchName;
    int items = 0;    // item lines
    int pictures = 0; // pictures written
    int videos = 0;   // videos written
    int failures = 0;
    int archived = 0;   // items the download archive held, not fetched
    double seconds = 0; // from the press of the button to the batch's end
    bool stopped = false;
    // The same product photo in the main pictures of different lines, group by group.
    std::vector<std::vector<RepeatedPicture>> repeated;
};

// The file name of the page in the batch folder.
GbkText reportFileName();

// The page as UTF-8 bytes.
std::string renderBatchReport(const ReportSummary& summary,
                              const std::vector<ReportEntry>& entries);

// Text for an HTML text node or attribute value: GBK to UTF-8, then & < > " ' as references.
std::string htmlText(std::string_view gbk);
// A relative link target: each component of a "/"-joined GBK path as UTF-8, percent-encoded
// except for unreserved characters.
std::string relativeLink(std::string_view gbkPath);

} // namespace taotu::report
