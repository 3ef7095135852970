#include "batch/line_events.h"

#include "app/text_catalogue.h"
#include "batch/picture_fetch.h"

namespace taotu::batch
{

using app::texts;
using runtime::TxtEscapeControls;
using runtime::TxtJoin;

namespace
{

constexpr std::string_view kBreak = "\r\n";

const GbkText& stepText(Step step)
{
    const auto& t = texts();
    switch (step) {
    case Step::CreatingFolder:
        return t.creatingFolder;
    case Step::FolderCreated:
        return t.folderCreatedOpen;
    case Step::PleaseWait:
        return t.pleaseWait;
    case Step::Analysing:
        return t.analysing;
    case Step::MainPictures:
        return t.mainPictures;
    case Step::Description:
        return t.description;
    case Step::MainVideo:
        return t.mainVideo;
    case Step::ExportingPackage:
        return t.exportingPackage;
    case Step::ExportingItem:
        return t.exportingItem;
    case Step::RemovingPackageLinks:
        return t.removingPackageLinks;
    case Step::AnalysingPackagePictures:
        return t.analysingPackagePictures;
    case Step::AllDone:
        return t.allDone;
    case Step::Stopped:
        return t.stoppedStatus;
    case Step::Restored:
        break;
    }
    return t.pleaseWait;
}

GbkText renderNote(const Note& note)
{
    const auto& t = texts();
    switch (note.kind) {
    case NoteKind::PictureListed:
        return TxtJoin(TxtEscapeControls(note.subject), kBreak);
    case NoteKind::PictureLine:
        return TxtEscapeControls(note.subject);
    case NoteKind::SavedDescriptionUsed:
        return TxtJoin(t.savedDescriptionUsed, note.subject, kBreak);
    case NoteKind::DataObjectUnusable:
        return TxtJoin(t.dataObjectUnusable, renderParseCause(note.parse), kBreak);
    case NoteKind::PackageOwnForm:
        return TxtJoin(t.sellerPackageOwnForm, note.subject, kBreak);
    case NoteKind::PackageReplacedChars:
        return TxtJoin(t.sellerPackageReplacedChars, note.subject, kBreak);
    case NoteKind::PackageRecordNote:
    case NoteKind::ExportNote:
        return TxtJoin(note.detail, kBreak);
    }
    return {};
}

} // namespace

GbkText renderStatus(Step step, std::string_view progressText, std::string_view subject)
{
    const auto& t = texts();
    if (step == Step::FolderCreated)
        return TxtJoin(t.statusOpen, progressText, t.folderCreatedOpen, subject,
                       t.folderCreatedClose);
    return TxtJoin(t.statusOpen, progressText, stepText(step), subject);
}

GbkText renderLog(const LineEvent& event)
{
    if (const auto* outcome = std::get_if<OutcomeEvent>(&event.body))
        return renderOutcome(outcome->outcome);
    if (const auto* note = std::get_if<Note>(&event.body))
        return renderNote(*note);
    return {};
}

GbkText renderRefusal(const BatchRefused& refused)
{
    const auto& t = texts();
    switch (refused.refusal) {
    case Refusal::NoPictureOption:
        return t.noPictureOption;
    case Refusal::NoLinks:
        return t.noLinks;
    case Refusal::SaveFolderUnusable:
        return TxtJoin(t.saveFolderUnusable, t.reasonOpen, WriteFailureReason(refused.error),
                       t.reasonClose);
    }
    return {};
}

} // namespace taotu::batch
