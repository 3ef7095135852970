#pragma once

#include <chrono>
#include <string_view>

#include "batch/parse_cause.h"
#include "runtime/picture_format.h"
#include "runtime/text.h"
#include "runtime/web.h"

// What happened to a line, a picture, a page or a file, as one typed value from the worker that
// saw it to everything that shows or counts it. The log's text is made from it in one place
// (renderOutcome); the batch's figures, the exit status and the command line's quiet mode read
// its kind, never the text.

namespace taotu::batch
{

using runtime::GbkText;

// What a line of the list is, decided from its text alone.
enum class LineKind {
    Empty,   // nothing to fetch: an empty line, or "_.webp" alone
    Picture, // a picture address, saved straight into the batch folder
    Package, // a seller-tool package (.csv) whose pictures are fetched
    Item,    // an item: a page on the web, a saved page or a saved data object
};
LineKind classifyLine(std::string_view line);

// Why a batch stops before its last line.
enum class StopReason { None, Interrupted, NoSpace, CheckRequired, SignInRequired };
// The marketplace stopped the batch for the user to sign in or pass a check in the browser; the
// batch may go on after that.
inline bool WaitsForUser(StopReason reason)
{
    return reason == StopReason::CheckRequired || reason == StopReason::SignInRequired;
}

enum class OutcomeKind {
    Saved,                 // a picture fetched and written
    Skipped,               // a picture not fetched: a file of its name is there already
    Reused,                // a picture not fetched again: the item's earlier file under this name
    Stopped,               // a picture whose fetch the stopping batch cut off
    FetchFailed,           // a picture, page, description or style sheet not fetched
    WriteFailed,           // a file not written
    FolderFailed,          // a folder not made
    SavedPageUnreadable,   // a saved page that cannot be read
    SavedObjectNotItem,    // a saved .json that holds no item
    DescriptionUnreadable, // the marketplace's description answer holds no description
    ApiAnswerFailed,       // the marketplace's API gave no usable answer
    ApiCheckRequired,      // the marketplace's API asks for a human check
    SignInRequired,        // an item page that is a sign-in or check page
    PackageMissing,        // a seller-tool package that is not there
    PackageUnreadable,     // a seller-tool package that is empty or cannot be read
    PackageNotUtf16,       // a seller-tool package that is no UTF-16 text
    LineNotHandled,        // a line no worker takes
    LineFault,             // a line whose worker failed
    BatchStopped,          // the batch stops early
    VideoSaved,            // an item's main video fetched and written
    VideoSkipped,          // an item's main video not fetched: its file is there already
    VideoFailed,           // an item's main video not fetched
    InArchive,             // an item not asked for: the download archive holds it
    PictureUnreadable,     // a saved picture whose pixels cannot be read: no preset, thumbnail
                           // or fingerprint is made of it
};

// The cause as the log words it: where, then the catalogue's reason (for a failed answer, its
// ret text), control characters escaped.
GbkText renderParseCause(const ParseCause& cause);

// Which of an item's steps a picture belongs to: the report lists the main ones and counts the
// others.
enum class PictureRole { None, Main, Description, Other, Package };

// The figure of the batch an outcome counts toward; each kind counts toward exactly one.
enum class Tally { None, Written, Skipped, FetchFailed, WriteFailed, LineFailed };
Tally talliedAs(OutcomeKind kind);

struct Outcome {
    OutcomeKind kind = OutcomeKind::Saved;
    // The line it happened on: a picture line shows its outcome right after its address.
    LineKind line = LineKind::Item;
    GbkText subject; // the address or path it is about, as given (the renderer escapes it)
    // Why it failed, as typed values: the renderer words them from the catalogue (renderOutcome).
    // A saved object, an API answer or a description that was unusable: why. An API call whose
    // answer never came names the call in parse.where and the transfer's failure below.
    ParseCause parse;
    runtime::WebFailure failure = runtime::WebFailure::None; // a failed fetch: how
    int status = 0;                                          // a failed fetch: its HTTP status
    int tries = 1;                      // a failed fetch: the transfers made, retries included
    std::chrono::milliseconds limit{0}; // a timed-out fetch: the limit that ended it
    // A failed write or folder: the system's error number. A picture nothing could be made of:
    // the error of the write that failed, 0 when its pixels could not be read.
    int error = 0;
    // A line whose worker failed: the fault's own message, as it came (the renderer escapes it).
    GbkText fault;
    // A picture skipped without item folders: the item whose picture gave way.
    GbkText item;
    // A saved picture: where it was written. A skipped one: the file that was there. A reused
    // one: its new name.
    GbkText path;
    GbkText reusedFrom;                   // a reused picture: the item's file it is another name of
    StopReason stop = StopReason::None;   // BatchStopped: why
    PictureRole role = PictureRole::None; // a picture of an item: its step
    // A saved picture whose format is not the one its planned name's extension names: the name it
    // was planned under (path has its format's extension), and the format.
    GbkText plannedPath;
    runtime::PictureFormat format = runtime::PictureFormat::None;
    // A failed fetch whose body arrived but is no picture; checkPage when that body is the
    // marketplace's check or limit page, which tells that the marketplace holds the visitor back.
    bool notPicture = false;
    bool checkPage = false;
};

// Whether the outcome is a failure the user must see even when asking for errors only: one that
// counts as failed, and the batch stopping early.
bool isFailure(const Outcome& outcome);

// The outcome as the log shows it, line break included where the log has one; empty for outcomes
// the log does not show.
GbkText renderOutcome(const Outcome& outcome);

// Why nothing could be made of a saved picture: its pixels could not be read (error 0), or what
// was made of it could not be written (the system's error number).
GbkText renderPictureFailure(int error);

// An outcome for a picture fetched into a file.
struct FetchResult;
Outcome pictureOutcome(std::string_view address, std::string_view path, const FetchResult& result,
                       LineKind line);

} // namespace taotu::batch
