#include "report/picture_work.h"

#include <exception>

#include <algorithm>

#include "app/text_catalogue.h"
#include "batch/picture_fetch.h"
#include "imaging/imaging.h"
#include "runtime/files.h"
#include "runtime/picture_format.h"

namespace taotu::report
{

using batch::OutcomeKind;
using runtime::PictureFormat;
using runtime::TxtJoin;

namespace
{

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The last component of a path without its extension.
GbkText stemOf(std::string_view path)
{
    const std::size_t cut = path.rfind(runtime::kPathSeparator);
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    const std::size_t dot = name.rfind('.');
    return GbkText(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

// What was made, written to path; false with why in result when it could not be, unless result
// already tells an earlier failure. libvips' own words are English: only that it failed is kept,
// and the log and the report word it from the catalogue.
bool writeMade(const imaging::Made& made, const GbkText& path, PictureResult& result)
{
    int error = 0;
    if (made.ok && runtime::FileWriteAll(path, {made.bytes}, &error))
        return true;
    if (!result.failed) {
        result.failed = true;
        result.writeError = made.ok ? error : 0;
    }
    return false;
}

} // namespace

PictureWork::PictureWork(batch::BatchDriver& driver, app::MainWindowModel& model)
    : m_driver(driver), m_model(model), m_queue(imaging::WorkQueue::defaultThreads())
{
    driver.addBatchListener(this);
    driver.addLineListener(this);
}

PictureWork::~PictureWork()
{
    m_queue.wait();
}

void PictureWork::setThumbnails(bool on)
{
    std::lock_guard lock(m_mutex);
    m_thumbnails = on;
}

void PictureWork::batchStarted()
{
    // Told of every press, also one that starts no batch: a running batch keeps what it made.
    if (m_driver.running())
        return;
    m_queue.wait();
    std::lock_guard lock(m_mutex);
    m_settings = m_model.pictureSettings();
    m_results.clear();
    m_open.clear();
    m_reported.clear();
    m_thumbCount = 0;
}

void PictureWork::batchContinued(int fromLine)
{
    // What was made stays: a continued batch makes again only what its lines save again.
    std::lock_guard lock(m_mutex);
    m_settings = m_model.pictureSettings();
    m_open.erase(m_open.lower_bound(fromLine), m_open.end());
}

void PictureWork::lineEvent(const batch::LineEvent& event)
{
    if (event.line < 1)
        return;
    try {
        if (const auto* outcome = std::get_if<batch::OutcomeEvent>(&event.body)) {
            const batch::Outcome& o = outcome->outcome;
            if ((o.kind == OutcomeKind::Saved || o.kind == OutcomeKind::Skipped ||
                 o.kind == OutcomeKind::Reused) &&
                !o.path.empty()) {
                std::lock_guard lock(m_mutex);
                m_open[event.line].pictures.push_back(o.path);
            }
        } else if (const auto* item = std::get_if<batch::ItemFinished>(&event.body)) {
            std::lock_guard lock(m_mutex);
            m_open[event.line].folder = item->folder;
        } else if (const auto* ended = std::get_if<batch::LineEnded>(&event.body)) {
            OpenLine open;
            {
                std::lock_guard lock(m_mutex);
                if (const auto found = m_open.find(event.line); found != m_open.end()) {
                    open = std::move(found->second);
                    m_open.erase(found);
                }
            }
            lineEnded(batch::classifyLine(ended->text), open);
        }
    } catch (const std::exception&) {
        // Out of memory: the line's pictures stay as they came, and the report shows them so.
    }
}

void PictureWork::lineEnded(batch::LineKind kind, const OpenLine& open)
{
    const auto& t = app::texts();
    const GbkText batchPath = TxtJoin(m_driver.lastBatchPath(), runtime::kPathSeparator);
    // An item's folder, or the batch folder for an item without one and for other lines.
    GbkText itemPath = open.folder.empty() ? batchPath : open.folder;
    if (!itemPath.empty() && !itemPath.ends_with(runtime::kPathSeparator))
        itemPath += runtime::kPathSeparator;
    const GbkText mainFolder = TxtJoin(itemPath, t.mainPictureFolder, runtime::kPathSeparator);
    const bool ownFolder = kind == batch::LineKind::Item && itemPath != batchPath;

    std::vector<Task> tasks;
    {
        std::lock_guard lock(m_mutex);
        const bool shelf = (m_settings.fitWidth > 0 && m_settings.fitHeight > 0) || m_settings.jpeg;
        for (const GbkText& path : open.pictures) {
            if (m_results.count(path) != 0)
                continue;
            // The item's main and property pictures; without item folders, every picture of an
            // item line lies in the batch folder and counts as one.
            const bool main =
                kind == batch::LineKind::Item && (ownFolder ? startsWith(path, mainFolder) : true);
            // The report shows the main pictures of an item and every picture of other lines.
            const bool shown = main || kind != batch::LineKind::Item;
            if (!main && !shown)
                continue;
            Task task;
            task.path = path;
            task.main = main;
            if (main && shelf)
                task.shelf = TxtJoin(itemPath, t.shelfFolder, runtime::kPathSeparator);
            if (shown && m_thumbnails)
                task.thumb = TxtJoin(batchPath, t.reportFilesFolder, runtime::kPathSeparator,
                                     runtime::IntToTxt(++m_thumbCount), ".jpg");
            m_results.emplace(task.path, PictureResult{});
            tasks.push_back(std::move(task));
        }
    }
    for (Task& task : tasks)
        m_queue.post([this, task = std::move(task)] { run(task); });
}

void PictureWork::run(const Task& task)
{
    PictureResult result;
    try {
        const runtime::ByteBlock bytes = runtime::FileReadAll(task.path);
        // A file of a format not known here was kept as it came; nothing is made of it.
        if (runtime::pictureFormatOf(std::string_view(bytes).substr(
                0, runtime::kPictureSignatureBytes)) == PictureFormat::None) {
            std::lock_guard lock(m_mutex);
            m_results.erase(task.path);
            return;
        }
        // The header gives the size; the decoding each product does tells a broken picture, so
        // that no picture is decoded once more only to be checked.
        const imaging::Reading reading = imaging::pictureSize(bytes);
        if (!reading.ok) {
            result.failed = true;
        } else {
            result.width = reading.width;
            result.height = reading.height;
            app::PictureSettings settings;
            {
                std::lock_guard lock(m_mutex);
                settings = m_settings;
            }
            if (!task.shelf.empty() &&
                runtime::FolderEnsure(runtime::WithoutTrailingSeparator(task.shelf))) {
                const GbkText target = TxtJoin(task.shelf, stemOf(task.path), ".jpg");
                const PictureFormat format = runtime::pictureFormatOf(
                    std::string_view(bytes).substr(0, runtime::kPictureSignatureBytes));
                if (settings.fitWidth > 0 && settings.fitHeight > 0)
                    writeMade(imaging::fitOnWhite(bytes, settings.fitWidth, settings.fitHeight,
                                                  settings.jpegQuality),
                              target, result);
                else if (format == PictureFormat::WebP || format == PictureFormat::Avif ||
                         format == PictureFormat::Png)
                    writeMade(imaging::asJpeg(bytes, settings.jpegQuality), target, result);
            }
            if (!task.thumb.empty()) {
                const imaging::Made made = imaging::thumbnail(bytes, kThumbnailSize);
                const std::size_t cut = task.thumb.rfind(runtime::kPathSeparator);
                if (made.ok)
                    (void)runtime::FolderEnsure(task.thumb.substr(0, cut));
                if (writeMade(made, task.thumb, result))
                    result.thumbnail = task.thumb;
            }
            if (task.main)
                result.hash = imaging::differenceHash(bytes);
        }
    } catch (const std::exception&) {
        // Out of memory or a library fault: the picture stays as it came, and is told as one
        // that could not be processed.
        result.failed = true;
        result.writeError = 0;
    }
    std::lock_guard lock(m_mutex);
    m_results[task.path] = std::move(result);
}

void PictureWork::finish()
{
    m_queue.wait();
}

void PictureWork::batchEnded()
{
    finish();
    std::vector<batch::Outcome> unreadable;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [path, result] : m_results) {
            if (!result.failed ||
                std::find(m_reported.begin(), m_reported.end(), path) != m_reported.end())
                continue;
            m_reported.push_back(path);
            batch::Outcome o;
            o.kind = OutcomeKind::PictureUnreadable;
            o.path = path;
            o.error = result.writeError;
            unreadable.push_back(std::move(o));
        }
    }
    for (const batch::Outcome& o : unreadable)
        m_driver.showBatchOutcome(o);
}

std::optional<PictureResult> PictureWork::resultFor(const GbkText& path) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_results.find(path);
    if (found == m_results.end())
        return std::nullopt;
    return found->second;
}

} // namespace taotu::report
