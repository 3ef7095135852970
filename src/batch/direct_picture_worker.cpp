#include "app/text_catalogue.h"
#include "batch/batch_driver.h"
#include "batch/picture_fetch.h"
#include "runtime/files.h"

namespace taotu::batch
{

using app::Control;
using app::texts;
using namespace runtime;

void DirectPictureWorker(BatchDriver& driver)
{
    auto& model = driver.model();
    const auto& t = texts();
    model.setText(Control::DownloadButton, t.downloadingCaption);
    model.setText(Control::StatusLabel, driver.statusText(t.pleaseWait));
    model.setProgress(50);

    // x.jpg_.webp is the marketplace's WebP rendition of x.jpg; the original is wanted.
    const GbkText address = TxtReplace(driver.state().currentLine, "_.webp", "", true);
    // Consecutive picture lines run together in the log, as each is appended without a break.
    model.appendText(Control::LogBox, TxtEscapeControls(address));

    // The name comes from the address, so "*" or "?" in it are ordinary characters.
    const GbkText fileName = addressFileName(address);
    const GbkText path = TxtJoin(driver.batchPath(), fileName);
    if (!fileName.empty() && !PathExistsLiteral(path) && !driver.stopRequested()) {
        const FetchResult result = FetchToFile(address, path, driver.fetchRequest());
        if (result.outcome == FetchOutcome::Written) {
            model.setText(Control::CounterLabel, BatchDriver::counterText(1));
            driver.noteFileWritten();
        } else if (result.outcome == FetchOutcome::WriteFailed) {
            model.appendText(Control::LogBox, TxtJoin(t.reasonOpen, t.writeFailedLine,
                                                      result.reason, t.reasonClose));
            driver.noteWriteFailed(result.writeError);
        } else {
            model.appendText(Control::LogBox,
                             TxtJoin(t.fetchFailedOpen, result.reason, t.reasonClose));
            if (!result.cancelled)
                driver.noteFetchFailed();
        }
    } else if (!fileName.empty()) {
        driver.noteSkipped();
    }

    model.setProgress(100);
    model.setText(Control::DownloadButton, t.downloadCaption);
    driver.HandBack();
}

} // namespace taotu::batch
