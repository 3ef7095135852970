#include "batch/outcome.h"

#include "app/text_catalogue.h"
#include "batch/picture_fetch.h"
#include "runtime/files.h"

namespace taotu::batch
{

using app::texts;
using runtime::TxtEscapeControls;
using runtime::TxtJoin;
using runtime::TxtRight;

// Decides by the ending, compared case-sensitively, and takes whatever matches no ending as an
// item: "a.jpg" is a picture, "a.csv" a package, "a.JPG" an item.
LineKind classifyLine(std::string_view line)
{
    // "_.webp" alone names no picture: it is what is left of a line after its rendition suffix.
    if (line.empty() || line == "_.webp")
        return LineKind::Empty;
    const GbkText last4 = TxtRight(line, 4);
    // The six-character test is needed for names such as "a.jpg_.webp", whose last four characters
    // are "webp" and match none of the others.
    if (TxtRight(line, 6) == "_.webp" || last4 == ".jpg" || last4 == ".gif" || last4 == ".png")
        return LineKind::Picture;
    if (last4 == ".csv")
        return LineKind::Package;
    return LineKind::Item;
}

Tally talliedAs(OutcomeKind kind)
{
    switch (kind) {
    // A video is one more file of the item, counted with its pictures.
    case OutcomeKind::Saved:
    case OutcomeKind::Reused:
    case OutcomeKind::VideoSaved:
        return Tally::Written;
    case OutcomeKind::Skipped:
    case OutcomeKind::VideoSkipped:
        return Tally::Skipped;
    case OutcomeKind::Stopped:
    case OutcomeKind::BatchStopped:
    // An item, not a file: the download archive counts those it skips.
    case OutcomeKind::InArchive:
    // The picture itself was fetched and written; only what is made of it is missing.
    case OutcomeKind::PictureUnreadable:
        return Tally::None;
    case OutcomeKind::FetchFailed:
    case OutcomeKind::VideoFailed:
    case OutcomeKind::SavedPageUnreadable:
    case OutcomeKind::SavedObjectNotItem:
    case OutcomeKind::DescriptionUnreadable:
    case OutcomeKind::ApiAnswerFailed:
    case OutcomeKind::ApiCheckRequired:
    case OutcomeKind::SignInRequired:
        return Tally::FetchFailed;
    case OutcomeKind::WriteFailed:
    case OutcomeKind::FolderFailed:
        return Tally::WriteFailed;
    case OutcomeKind::PackageMissing:
    case OutcomeKind::PackageUnreadable:
    case OutcomeKind::PackageNotUtf16:
    case OutcomeKind::LineNotHandled:
    case OutcomeKind::LineFault:
        return Tally::LineFailed;
    }
    return Tally::None;
}

bool isFailure(const Outcome& outcome)
{
    switch (talliedAs(outcome.kind)) {
    case Tally::FetchFailed:
    case Tally::WriteFailed:
    case Tally::LineFailed:
        return true;
    case Tally::None:
    case Tally::Written:
    case Tally::Skipped:
        break;
    }
    return outcome.kind == OutcomeKind::BatchStopped ||
           outcome.kind == OutcomeKind::PictureUnreadable;
}

namespace
{

// The last component of a path: the name a picture was saved under.
std::string_view nameOf(std::string_view path)
{
    // With no separator the whole path is the name; a path that ends in one gives an empty name.
    // The result is a view into the path and must not outlive it.
    const std::size_t cut = path.rfind(runtime::kPathSeparator);
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The note of a picture saved under its format's extension, without a line break.
GbkText formatNote(const Outcome& o)
{
    const auto& t = texts();
    return TxtJoin(t.savedAsFormatLine, runtime::pictureFormatName(o.format), t.savedAsFormatName,
                   TxtEscapeControls(nameOf(o.path)));
}

bool savedUnderFormat(const Outcome& o)
{
    return o.kind == OutcomeKind::Saved && !o.plannedPath.empty() && o.plannedPath != o.path;
}

// Why a fetch failed: a body that is no picture, else how the transfer failed (with its tries).
GbkText fetchReason(const Outcome& o)
{
    if (o.notPicture)
        return texts().reasonNotPicture;
    return FetchFailureText(o.failure, o.status, o.limit, o.tries);
}

// A picture line shows its address with no line break, and its failure right after it.
GbkText renderPictureLine(const Outcome& o)
{
    const auto& t = texts();
    const GbkText address = TxtEscapeControls(o.subject);
    switch (o.kind) {
    case OutcomeKind::FetchFailed:
        return TxtJoin(address, t.fetchFailedOpen, fetchReason(o), t.reasonClose);
    case OutcomeKind::Stopped:
        // Not taken at all, or cut off in its transfer.
        if (o.failure == runtime::WebFailure::None)
            return address;
        return TxtJoin(address, t.fetchFailedOpen, fetchReason(o), t.reasonClose);
    case OutcomeKind::WriteFailed:
        return TxtJoin(address, t.reasonOpen, t.writeFailedLine, WriteFailureReason(o.error),
                       t.reasonClose);
    case OutcomeKind::Saved:
        if (savedUnderFormat(o))
            return TxtJoin(address, t.reasonOpen, formatNote(o), t.reasonClose);
        return address;
    default:
        return address;
    }
}

// The reason an unusable answer gives: the transfer's failure when no answer came (named after
// the call), else the parse cause.
GbkText answerReason(const Outcome& o)
{
    if (o.failure != runtime::WebFailure::None) {
        const GbkText why = fetchReason(o);
        return o.parse.where.empty() ? why : TxtJoin(TxtEscapeControls(o.parse.where), ": ", why);
    }
    return o.parse.reason != ParseReason::None ? renderParseCause(o.parse) : GbkText();
}

const GbkText& parseReasonText(ParseReason reason)
{
    const auto& t = texts();
    switch (reason) {
    case ParseReason::Empty:
        return t.parseEmpty;
    case ParseReason::NoObject:
        return t.parseNoObject;
    case ParseReason::NotClosed:
        return t.parseNotClosed;
    case ParseReason::NotJson:
        return t.parseNotJson;
    case ParseReason::NoPictures:
        return t.parseNoPictures;
    case ParseReason::AnswerFailed:
        return t.parseAnswerFailed;
    case ParseReason::NoDescription:
    case ParseReason::None:
        break;
    }
    return t.parseNoDescription;
}

} // namespace

GbkText renderParseCause(const ParseCause& cause)
{
    // A failed answer says why in the marketplace's own words, when it gives any.
    const GbkText why = cause.reason == ParseReason::AnswerFailed && !cause.detail.empty()
                            ? TxtEscapeControls(cause.detail)
                            : parseReasonText(cause.reason);
    if (cause.where.empty())
        return why;
    return TxtJoin(TxtEscapeControls(cause.where), ": ", why);
}

GbkText renderPictureFailure(int error)
{
    const auto& t = texts();
    return error != 0 ? TxtJoin(t.writeFailedLine, WriteFailureReason(error)) : t.pictureNotDecoded;
}

GbkText renderOutcome(const Outcome& o)
{
    const auto& t = texts();
    constexpr std::string_view kBreak = "\r\n";
    if (o.line == LineKind::Picture &&
        (o.kind == OutcomeKind::Saved || o.kind == OutcomeKind::Skipped ||
         o.kind == OutcomeKind::Stopped || o.kind == OutcomeKind::FetchFailed ||
         o.kind == OutcomeKind::WriteFailed))
        return renderPictureLine(o);
    switch (o.kind) {
    case OutcomeKind::Saved: {
        // A package's pictures are listed as they arrive; an item lists each before its fetch.
        GbkText shown =
            o.line == LineKind::Package ? TxtJoin(TxtEscapeControls(o.subject), kBreak) : GbkText();
        if (savedUnderFormat(o))
            shown = TxtJoin(shown, formatNote(o), kBreak);
        return shown;
    }
    case OutcomeKind::Skipped:
        // Without item folders, pictures of different items meet under their address names; the
        // user is told which item's picture gave way.
        if (o.item.empty())
            return {};
        return TxtJoin(t.alreadyThereLine, TxtEscapeControls(nameOf(o.path)), t.fromItemOpen,
                       TxtEscapeControls(o.item), t.fromItemClose, kBreak);
    case OutcomeKind::Stopped:
    // Listed before it was taken, like a fetched one.
    case OutcomeKind::Reused:
        return {};
    case OutcomeKind::FetchFailed:
        return TxtJoin(t.fetchFailedLine, TxtEscapeControls(o.subject), t.reasonOpen,
                       fetchReason(o), t.reasonClose, kBreak);
    case OutcomeKind::WriteFailed:
        return TxtJoin(t.writeFailedLine, TxtEscapeControls(o.path.empty() ? o.subject : o.path),
                       t.reasonOpen, WriteFailureReason(o.error), t.reasonClose, kBreak);
    case OutcomeKind::FolderFailed:
        return TxtJoin(t.folderFailedLine, TxtEscapeControls(o.subject), t.reasonOpen,
                       WriteFailureReason(o.error), t.reasonClose, kBreak);
    case OutcomeKind::SavedPageUnreadable:
        return TxtJoin(t.savedPageUnreadable, TxtEscapeControls(o.subject), kBreak);
    case OutcomeKind::SavedObjectNotItem:
        return TxtJoin(t.savedJsonNotItem, o.subject, " (", answerReason(o), ")", kBreak);
    case OutcomeKind::DescriptionUnreadable:
        return TxtJoin(t.descriptionUnreadable, o.subject, " (", answerReason(o), ")", kBreak);
    case OutcomeKind::ApiAnswerFailed:
    case OutcomeKind::ApiCheckRequired:
        return TxtJoin(o.kind == OutcomeKind::ApiCheckRequired ? t.apiCheckLine : t.apiAnswerFailed,
                       TxtEscapeControls(o.subject), t.reasonOpen, answerReason(o), t.reasonClose,
                       kBreak);
    case OutcomeKind::SignInRequired:
        return TxtJoin(t.signInLine, TxtEscapeControls(o.subject), kBreak);
    case OutcomeKind::PackageMissing:
        return TxtJoin(t.sellerPackageMissing, o.subject, kBreak);
    case OutcomeKind::PackageUnreadable:
        return TxtJoin(t.sellerPackageUnreadable, o.subject, kBreak);
    case OutcomeKind::PackageNotUtf16:
        return TxtJoin(t.sellerPackageNotUtf16, o.subject, kBreak);
    case OutcomeKind::LineNotHandled:
        return TxtJoin(t.lineNotHandled, TxtEscapeControls(o.subject), kBreak);
    case OutcomeKind::LineFault:
        return TxtJoin(t.lineFault, TxtEscapeControls(o.subject), t.reasonOpen,
                       TxtEscapeControls(o.fault), t.reasonClose, kBreak);
    case OutcomeKind::VideoSaved:
        return TxtJoin(t.videoLine, TxtEscapeControls(o.subject), kBreak);
    case OutcomeKind::VideoSkipped:
        return TxtJoin(t.videoLine, TxtEscapeControls(o.subject), t.reasonOpen, t.videoThere,
                       t.reasonClose, kBreak);
    case OutcomeKind::VideoFailed:
        return TxtJoin(t.videoFailedLine, TxtEscapeControls(o.subject), t.reasonOpen,
                       fetchReason(o), t.reasonClose, kBreak);
    case OutcomeKind::InArchive:
        return TxtJoin(t.archiveSkipLine, TxtEscapeControls(o.subject), kBreak);
    case OutcomeKind::PictureUnreadable:
        // The pixels could not be read, or what was made of them could not be written.
        return TxtJoin(t.pictureUnreadableLine, TxtEscapeControls(o.path), t.reasonOpen,
                       TxtEscapeControls(renderPictureFailure(o.error)), t.reasonClose, kBreak);
    case OutcomeKind::BatchStopped:
        return TxtJoin(o.stop == StopReason::NoSpace          ? t.stoppedNoSpace
                       : o.stop == StopReason::CheckRequired  ? t.stoppedForCheck
                       : o.stop == StopReason::SignInRequired ? t.stoppedForSignIn
                                                              : t.stoppedInterrupted,
                       kBreak);
    }
    return {};
}

Outcome pictureOutcome(std::string_view address, std::string_view path, const FetchResult& result,
                       LineKind line)
{
    Outcome o;
    o.line = line;
    o.subject = GbkText(address);
    o.path = GbkText(path);
    switch (result.outcome) {
    case FetchOutcome::Written:
        o.kind = OutcomeKind::Saved;
        o.format = result.format;
        if (!result.path.empty() && result.path != path) {
            o.plannedPath = GbkText(path);
            o.path = result.path;
        }
        break;
    case FetchOutcome::WriteFailed:
        o.kind = OutcomeKind::WriteFailed;
        o.error = result.writeError;
        if (!result.path.empty())
            o.path = result.path;
        break;
    case FetchOutcome::FetchFailed:
        o.kind = result.cancelled ? OutcomeKind::Stopped : OutcomeKind::FetchFailed;
        o.failure = result.failure;
        o.status = result.status;
        o.tries = result.tries;
        o.limit = result.limit;
        o.notPicture = result.notPicture;
        o.checkPage = result.checkPage;
        break;
    }
    return o;
}

} // namespace taotu::batch
