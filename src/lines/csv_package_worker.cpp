#include "app/text_catalogue.h"
#include "batch/batch_driver.h"
#include "batch/picture_fetch.h"
#include "batch/picture_saver.h"
#include "lines/line_workers.h"
#include "lines/seller_package.h"
#include "runtime/encoding.h"
#include "runtime/files.h"

namespace taotu::lines
{

using namespace batch;
using app::Control;
using app::texts;
using namespace runtime;

namespace
{

TextList addressesAfter(std::string_view text, std::string_view marker, std::string_view end)
{
    TextList out;
    const TextList pieces = TxtSplit(text, marker);
    for (size_t i = 1; i < pieces.size(); ++i) {
        const TextList inner = TxtSplit(pieces[i], end);
        if (inner.empty() || inner.front().empty())
            continue;
        out.push_back(TxtJoin("http://", inner.front()));
    }
    return out;
}

// The package as text, or empty with the reason reported. The seller tool writes UTF-16 with a
// byte-order mark; this program's own packages are GBK and their pictures are in the package.
GbkText readPackage(const BatchContext& batch, LineRun& run)
{
    const GbkText& line = run.text();
    auto fail = [&](OutcomeKind kind) {
        Outcome o;
        o.kind = kind;
        o.line = LineKind::Package;
        o.subject = line;
        batch.report(run, o);
    };
    auto note = [&](NoteKind kind) { run.output().note(kind, line); };
    if (!PathExists(line)) {
        fail(OutcomeKind::PackageMissing);
        return {};
    }
    const ByteBlock bytes = FileReadAll(line);
    if (bytes.empty()) {
        fail(OutcomeKind::PackageUnreadable);
        return {};
    }
    if (bytes.starts_with("version 1.00\r\n")) {
        note(NoteKind::PackageOwnForm);
        return {};
    }
    std::optional<ReplacedGbk> converted = Utf16BytesToGbkReplacing(bytes);
    if (!converted) {
        fail(OutcomeKind::PackageNotUtf16);
        return {};
    }
    // The addresses are ASCII, so a title's emoji made "?" costs nothing the search needs.
    if (converted->replaced)
        note(NoteKind::PackageReplacedChars);
    return BinToTxt(converted->text);
}

// Makes the folder (prefix) unless it is there; one that cannot be made is reported.
void makeFolder(const BatchContext& batch, LineRun& run, std::string_view folder)
{
    const std::string_view path = WithoutTrailingSeparator(folder);
    int error = 0;
    if (FolderEnsure(path, &error))
        return;
    Outcome o;
    o.kind = OutcomeKind::FolderFailed;
    o.line = LineKind::Package;
    o.subject = GbkText(path);
    o.error = error;
    batch.report(run, o);
}

void downloadInto(const BatchContext& batch, LineRun& run, const TextList& addresses,
                  std::string_view folder)
{
    PictureSaver saver(batch, run);
    for (const GbkText& address : addresses) {
        const GbkText fileName = addressFileName(address);
        if (fileName.empty())
            continue;
        const GbkText path = TxtJoin(folder, fileName);
        if (!PresentPicture(path).empty())
            continue;
        if (batch.stopRequested())
            return;
        saver.save(address, path);
    }
}

} // namespace

GbkText sellerPackageName(std::string_view line)
{
    // A path written the Windows way names its package after the last backslash as well.
    const GbkText withoutSuffix = TxtReplace(line, ".csv", "", false);
    return SafePathComponent(lastAddressPart(TxtReplace(withoutSuffix, "\\", "/")));
}

TextList descriptionPictureAddresses(std::string_view text)
{
    return addressesAfter(text, "\"http://", "\"");
}

TextList pictureColumnAddresses(std::string_view text)
{
    return addressesAfter(text, "|http://", ";");
}

void CsvPackageWorker(const BatchContext& batch, LineRun& run)
{
    LineOutput& out = run.output();
    const auto& t = texts();
    out.began(LineKind::Package);
    out.step(Step::PleaseWait);
    out.setProgress(30);

    const GbkText packageFolder = FolderPrefix(PathJoin(
        batch.batchPath(), TxtJoin(sellerPackageName(run.text()), t.sellerPackageFolderSuffix)));
    makeFolder(batch, run, packageFolder);

    const GbkText text = readPackage(batch, run);

    if (TxtFind(text, "\"http://") >= 1) {
        const GbkText folder = FolderPrefix(PathJoin(packageFolder, t.sellerDescriptionFolder));
        makeFolder(batch, run, folder);
        downloadInto(batch, run, descriptionPictureAddresses(text), folder);
    }
    out.setProgress(60);

    if (TxtFind(text, "|http://") >= 1) {
        const GbkText folder = FolderPrefix(PathJoin(packageFolder, t.sellerMainPictureFolder));
        makeFolder(batch, run, folder);
        downloadInto(batch, run, pictureColumnAddresses(text), folder);
    }
    out.setProgress(100);
}

} // namespace taotu::lines
