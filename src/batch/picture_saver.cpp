#include "batch/picture_saver.h"

#include "batch/batch_context.h"
#include "batch/picture_fetch.h"
#include "runtime/files.h"

namespace taotu::batch
{

Outcome PictureSaver::save(std::string_view address, std::string_view path)
{
    Outcome outcome = fetch(address, path);
    report(outcome);
    return outcome;
}

Outcome PictureSaver::fetch(std::string_view address, std::string_view path) const
{
    // Checked before FetchToFile, so a stopping batch opens no new transfer; the Outcome still
    // names the address and path.
    if (m_batch.stopRequested()) {
        Outcome stopped;
        stopped.kind = OutcomeKind::Stopped;
        stopped.line = m_run.kind();
        stopped.subject = GbkText(address);
        stopped.path = GbkText(path);
        return stopped;
    }
    return pictureOutcome(address, path, FetchToFile(address, path, m_batch.fetchRequest()),
                          m_run.kind());
}

Outcome PictureSaver::skipped(std::string_view address, std::string_view path,
                              std::string_view item) const
{
    Outcome o;
    o.kind = OutcomeKind::Skipped;
    o.line = m_run.kind();
    o.subject = GbkText(address);
    o.path = GbkText(path);
    o.item = GbkText(item);
    return o;
}

Outcome PictureSaver::reuse(std::string_view address, std::string_view from,
                            std::string_view path) const
{
    Outcome o;
    o.kind = OutcomeKind::Reused;
    o.line = m_run.kind();
    o.subject = GbkText(address);
    o.path = GbkText(path);
    o.reusedFrom = GbkText(from);
    // The second name takes the extension of the file's format, as the first did.
    const runtime::PictureFormat format = FileFormat(from);
    if (GbkText named = PathForFormat(path, format); named != path) {
        o.plannedPath = GbkText(path);
        o.path = std::move(named);
        o.format = format;
    }
    int error = 0;
    if (!runtime::FileLinkOrCopy(from, o.path, &error)) {
        o.kind = OutcomeKind::WriteFailed;
        o.error = error;
    }
    return o;
}

void PictureSaver::report(const Outcome& outcome)
{
    m_batch.report(m_run, outcome);
}

} // namespace taotu::batch
