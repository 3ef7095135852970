#pragma once

#include <string_view>
#include <variant>

#include "batch/outcome.h"
#include "runtime/text.h"

// What a line of a batch tells the world, as typed events: a worker emits them and never touches
// a control. The window model, the command line's reporter, the report page and the exports
// subscribe (LineListener); the one renderer below makes every log and status text from the
// catalogue. Events reach the listeners in the log's order: a line run ahead of its turn has its
// events held back and released, in the order they were made, when its turn comes.

namespace taotu::batch
{

using runtime::GbkText;

// A step of a line, or of the batch, as the status line names it.
enum class Step {
    CreatingFolder,           // the batch folder is being made (subject: its name)
    FolderCreated,            // the batch folder is there (subject: its name)
    PleaseWait,               // a picture or seller-package line downloads
    Analysing,                // an item's page is read
    MainPictures,             // an item's main and property pictures
    Description,              // an item's description
    MainVideo,                // an item's main video
    ExportingPackage,         // an item's CSV package record
    ExportingItem,            // an item's data exports (JSON record, shop CSVs)
    RemovingPackageLinks,     // the package's description loses its links
    AnalysingPackagePictures, // the package's main and property pictures
    AllDone,                  // the batch ended with every line run
    Stopped,                  // the batch ended early
    Restored,                 // a batch that did not start: the status line as it was before
};

// A log line that is no outcome.
enum class NoteKind {
    PictureListed,        // an item's picture, by its address, as its step takes it
    PictureLine,          // a picture line with no name to save under: its address, no break
    SavedDescriptionUsed, // a saved description answer the line before has taken (subject)
    DataObjectUnusable,   // the page's data object cannot be read (parse: why)
    PackageOwnForm,       // a seller package in this program's own form (subject: its path)
    PackageReplacedChars, // a seller package whose text lost characters GBK lacks (subject)
    PackageRecordNote,    // a note of the CSV package's record (detail, from the catalogue)
    ExportNote,           // a note of the item's data exports (detail, from the catalogue)
};

// Why a batch did not start; the window shows it in a message box.
enum class Refusal {
    NoPictureOption,    // no picture option is on
    NoLinks,            // the list names nothing
    SaveFolderUnusable, // the batch folder cannot be made (error: the system's error number)
};

// The line starts: the download button says so (and, for an item, is disabled while its page is
// read), the item's counter is cleared.
struct LineBegan {
    LineKind kind = LineKind::Item;
};
// A step begins; status is the status line as the renderer makes it.
struct StepBegan {
    Step step = Step::Analysing;
    GbkText status;
};
struct Progress {
    int position = 0;
};
// Something happened to a picture, a page or a file of the line (see Outcome). Batch-wide ones
// (the batch stopping, a line no worker takes) come with line 0 or the line's own number.
struct OutcomeEvent {
    Outcome outcome;
};
struct Note {
    NoteKind kind = NoteKind::PictureListed;
    GbkText subject; // an address or path, as given (the renderer escapes it)
    GbkText detail;
    ParseCause parse; // DataObjectUnusable: why
};
// The item's description as the line has it now (the window's hidden ScratchBox mirrors it; no
// step reads it back).
struct DescriptionShown {
    GbkText text;
};
// A style sheet the item's style-sheet step fetches (the window's StyleSheetBox lists it).
struct StyleSheetListed {
    GbkText address;
};
// A picture or seller-package line is over: the button shows its caption again.
struct LineDone {
};
// An item line is over: which item it was and whether every picture it named is on disk.
struct ItemFinished {
    GbkText marketplace; // the site's name in the sites table; empty when no site was known
    GbkText itemId;      // the item number; empty when none was taken
    GbkText title;       // the item's cleaned title; empty when none was taken
    GbkText folder;      // the item's folder, ending with a separator; empty when none was known
    bool everyPictureLanded = false;
    int pictures = 0; // pictures the item named, each counted once per name
};
// A line of the list is over and every event of it has been told (the driver says so, in list
// order, once the line has had its turn and its worker is done): what gathers a line's events,
// the report's writer and the picture work, takes the line whole.
struct LineEnded {
    GbkText text; // the line as given
};
// The batch did not start.
struct BatchRefused {
    Refusal refusal = Refusal::NoLinks;
    int error = 0;
};

using LineEventBody =
    std::variant<LineBegan, StepBegan, Progress, OutcomeEvent, Note, DescriptionShown,
                 StyleSheetListed, LineDone, ItemFinished, LineEnded, BatchRefused>;

struct LineEvent {
    int line = 0; // 1-based; 0 for the batch's own events
    LineEventBody body;
};

// Told of every event of every line, in the log's order, on the thread that releases it (a
// worker's or the window thread). Must be thread-safe and must not throw.
class LineListener
{
  public:
    virtual ~LineListener() = default;
    virtual void lineEvent(const LineEvent& event) = 0;
};

// The status line of a step: "（" + the line's progress + the step's text (+ the subject).
GbkText renderStatus(Step step, std::string_view progressText, std::string_view subject = {});
// What the event adds to the log, line break included where the log has one; empty for events
// the log does not show.
GbkText renderLog(const LineEvent& event);
// The message a refused batch shows.
GbkText renderRefusal(const BatchRefused& refused);

} // namespace taotu::batch
