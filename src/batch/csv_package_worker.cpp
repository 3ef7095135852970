#include "app/text_catalogue.h"
#include "batch/batch_driver.h"
#include "batch/picture_fetch.h"
#include "batch/seller_package.h"
#include "runtime/encoding.h"
#include "runtime/files.h"

namespace taotu::batch
{

using app::Control;
using app::texts;
using namespace runtime;

namespace
{

TextList addressesAfter(std::string_view text, std::string_view marker, std::string_view end)
{
    TextList out;
    const TextList pieces = TxtSplit(text, marker);
    // Piece 0 is what stands before the first marker, so it holds no address.
    for (size_t i = 1; i < pieces.size(); ++i) {
        const TextList inner = TxtSplit(pieces[i], end);
        if (inner.empty() || inner.front().empty())
            continue;
        out.push_back(TxtJoin("http://", inner.front()));
    }
    return out;
}

// The package as text, or empty with the reason logged. The seller tool writes UTF-16 with a
// byte-order mark; this program's own packages are GBK and their pictures are in the package.
GbkText readPackage(BatchDriver& driver, std::string_view line)
{
    app::MainWindowModel& model = driver.model();
    const auto& t = texts();
    auto note = [&](const GbkText& reason) {
        model.appendText(Control::LogBox, TxtJoin(reason, line, "\r\n"));
    };
    if (!PathExists(line)) {
        note(t.sellerPackageMissing);
        return {};
    }
    const ByteBlock bytes = FileReadAll(line);
    if (bytes.empty()) {
        note(t.sellerPackageUnreadable);
        return {};
    }
    if (bytes.starts_with("version 1.00\r\n")) {
        note(t.sellerPackageOwnForm);
        return {};
    }
    std::optional<ReplacedGbk> converted = Utf16BytesToGbkReplacing(bytes);
    if (!converted) {
        note(t.sellerPackageNotUtf16);
        return {};
    }
    // The addresses are ASCII, so a title's emoji made "?" costs nothing the search needs.
    if (converted->replaced)
        note(t.sellerPackageReplacedChars);
    return BinToTxt(converted->text);
}

void downloadInto(BatchDriver& driver, const TextList& addresses, std::string_view folder,
                  int& count)
{
    app::MainWindowModel& model = driver.model();
    for (const GbkText& address : addresses) {
        const GbkText fileName = addressFileName(address);
        if (fileName.empty())
            continue;
        const GbkText path = TxtJoin(folder, fileName);
        if (PathExistsLiteral(path))
            continue;
        if (driver.stopRequested())
            return;
        const auto& t = texts();
        const FetchResult result = FetchToFile(address, path, driver.fetchRequest());
        if (result.outcome == FetchOutcome::Written) {
            model.appendText(Control::LogBox, TxtJoin(TxtEscapeControls(address), "\r\n"));
            ++count;
            model.setText(Control::CounterLabel, BatchDriver::counterText(count));
            driver.noteFileWritten();
        } else if (result.outcome == FetchOutcome::WriteFailed) {
            model.appendText(Control::LogBox,
                             TxtJoin(t.writeFailedLine, TxtEscapeControls(path), t.reasonOpen,
                                     result.reason, t.reasonClose, "\r\n"));
            driver.noteWriteFailed(result.writeError);
        } else if (!result.cancelled) {
            model.appendText(Control::LogBox,
                             TxtJoin(t.fetchFailedLine, TxtEscapeControls(address), t.reasonOpen,
                                     result.reason, t.reasonClose, "\r\n"));
            driver.noteFetchFailed();
        }
    }
}

} // namespace

// "D:\lists\shoes.csv" gives "shoes".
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

// The "|" is part of the marker, so an address without one directly before it is not taken.
TextList pictureColumnAddresses(std::string_view text)
{
    return addressesAfter(text, "|http://", ";");
}

void CsvPackageWorker(BatchDriver& driver)
{
    app::MainWindowModel& model = driver.model();
    const auto& t = texts();
    model.setText(Control::DownloadButton, t.downloadingCaption);
    model.setText(Control::StatusLabel, driver.statusText(t.pleaseWait));
    model.setProgress(30);

    const GbkText line = driver.state().currentLine;
    const GbkText packageFolder = FolderPrefix(PathJoin(
        driver.batchPath(), TxtJoin(sellerPackageName(line), t.sellerPackageFolderSuffix)));
    FolderCreate(WithoutTrailingSeparator(packageFolder));

    const GbkText text = readPackage(driver, line);
    int count = 0;

    if (TxtFind(text, "\"http://") >= 1) {
        const GbkText folder = FolderPrefix(PathJoin(packageFolder, t.sellerDescriptionFolder));
        FolderCreate(WithoutTrailingSeparator(folder));
        downloadInto(driver, descriptionPictureAddresses(text), folder, count);
    }
    model.setProgress(60);

    if (TxtFind(text, "|http://") >= 1) {
        const GbkText folder = FolderPrefix(PathJoin(packageFolder, t.sellerMainPictureFolder));
        FolderCreate(WithoutTrailingSeparator(folder));
        downloadInto(driver, pictureColumnAddresses(text), folder, count);
    }
    model.setProgress(100);
    driver.HandBack();
}

} // namespace taotu::batch
