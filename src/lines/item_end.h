#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/line_events.h"
#include "batch/outcome.h"
#include "item/data_object.h"
#include "runtime/text.h"

// What runs on an item's own line once the item is over (its data exports, the download
// archive's record) subscribes to the item's end: the worker hands each subscriber, in order, the
// item as a value and the line to write to, and knows nothing of who listens.

namespace taotu::item
{

using runtime::ByteBlock;
using runtime::GbkText;

struct ItemJob;

// The item as its steps left it.
struct ItemEnd {
    int line = 0;           // 1-based place in the list
    GbkText address;        // the line as given
    GbkText pageAddress;    // what the page's relative addresses were resolved against
    GbkText folderName;     // empty when its files went straight into the batch folder
    GbkText itemId;         // cut from the address; empty when none was taken
    std::string archiveKey; // its line in the download archive; empty when none is known
    GbkText title;          // the cleaned page title; empty when none was taken
    ByteBlock pageBytes;    // the page as GBK text
    GbkText pageText;       // the page with every ")" turned into a double quote
    GbkText description;    // the description as the description step made it
    std::optional<DataObjectItem> dataObject;
    GbkText batchPath; // ends with a separator
    GbkText itemPath;  // ends with a separator; batchPath when folderName is empty
    // Every picture the item has as a file, by what tells it from the others: the file it went
    // to first.
    std::map<GbkText, GbkText> pictureFiles;
    bool ranWhole = false; // every step of the item ran (none ended it early)
};

// The item's line as a subscriber writes to it: what it shows and writes is the item's own,
// counted with the item's.
class ItemLine
{
  public:
    virtual ~ItemLine() = default;
    // Blocks until the line's turn has come; false when it never will (the driver goes away).
    virtual bool waitForTurn() = 0;
    virtual bool stopRequested() const = 0;
    virtual void step(batch::Step step) = 0;
    virtual void note(batch::NoteKind kind, std::string_view detail) = 0;
    // An outcome of the line: logged and counted.
    virtual void report(const batch::Outcome& outcome) = 0;
    // Every outcome of the line so far, those of the subscribers before this one included.
    virtual std::vector<batch::Outcome> outcomes() const = 0;
    // As the item's steps make folders and write files: a failure is logged and counted.
    virtual bool makeFolder(std::string_view folder) = 0;
    virtual bool writeFile(std::string_view path, std::string_view bytes) = 0;
    virtual bool appendFile(std::string_view path, std::string_view bytes) = 0;
};

class ItemEndSubscriber
{
  public:
    virtual ~ItemEndSubscriber() = default;
    // On the item's own worker thread once its steps are over, also when one of them ended the
    // item early (item.ranWhole tells), never after a step that threw. A subscriber that throws
    // fails the line, as a step that throws does, and those after it are not told.
    virtual void itemEnded(const ItemEnd& item, ItemLine& line) = 0;
};

// Tells each subscriber, in order, that the job's item is over. The job is over too: its page,
// description, data object and picture files move into the value handed on.
void tellItemEnded(ItemJob& job, const std::vector<ItemEndSubscriber*>& subscribers);

} // namespace taotu::item
