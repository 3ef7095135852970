#include "app/text_catalogue.h"
#include "batch/batch_driver.h"
#include "batch/picture_fetch.h"
#include "batch/picture_saver.h"
#include "lines/line_workers.h"
#include "runtime/files.h"

namespace taotu::lines
{

using namespace batch;
using app::Control;
using app::texts;
using namespace runtime;

void DirectPictureWorker(const BatchContext& batch, LineRun& run)
{
    LineOutput& out = run.output();
    out.began(LineKind::Picture);
    out.step(Step::PleaseWait);
    out.setProgress(50);

    // x.jpg_.webp is the marketplace's WebP rendition of x.jpg; the original is wanted.
    const GbkText address = TxtReplace(run.text(), "_.webp", "", true);
    // The name comes from the address, so "*" or "?" in it are ordinary characters.
    const GbkText fileName = addressFileName(address);
    const GbkText path = TxtJoin(batch.batchPath(), fileName);
    // Consecutive picture lines run together in the log, as each address is shown without a
    // break.
    PictureSaver saver(batch, run);
    // A picture saved under its format's extension is there under that name.
    const GbkText present = fileName.empty() ? GbkText() : PresentPicture(path);
    if (fileName.empty())
        out.note(NoteKind::PictureLine, address);
    else if (!present.empty())
        saver.report(saver.skipped(address, present));
    else
        saver.save(address, path);

    out.setProgress(100);
    out.done();
}

} // namespace taotu::lines
