#include "report/batch_report_writer.h"

#include <algorithm>
#include <map>

#include "app/text_catalogue.h"
#include "batch/picture_fetch.h"
#include "imaging/imaging.h"
#include "runtime/files.h"
#include "runtime/text.h"

namespace taotu::report
{

using batch::LineKind;
using batch::Outcome;
using batch::OutcomeKind;

namespace
{

// The path below the batch folder with "/" between its components; nullopt outside it.
std::optional<GbkText> belowBatch(std::string_view path, std::string_view batchPath)
{
    if (batchPath.empty() || path.size() <= batchPath.size() ||
        path.substr(0, batchPath.size()) != batchPath)
        return std::nullopt;
    GbkText rest(path.substr(batchPath.size()));
    if (runtime::kPathSeparator != "/")
        rest = runtime::TxtReplace(rest, runtime::kPathSeparator, "/");
    return rest;
}

EntryKind entryKind(LineKind kind)
{
    switch (kind) {
    case LineKind::Picture:
        return EntryKind::Picture;
    case LineKind::Package:
        return EntryKind::Package;
    case LineKind::Item:
    case LineKind::Empty:
        break;
    }
    return EntryKind::Item;
}

GbkText withoutLineBreak(GbkText text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

ReportEntry entryForLine(int line, std::string_view text, std::string_view title,
                         std::string_view folder, const std::vector<Outcome>& outcomes,
                         std::string_view batchPath)
{
    const auto& t = app::texts();
    ReportEntry entry;
    entry.line = line;
    entry.kind = entryKind(batch::classifyLine(text));
    entry.address = GbkText(text);
    entry.title = GbkText(title);
    // The item's folder, when it has one of its own: without item folders it is the batch folder.
    GbkText itemFolder;
    if (auto below = belowBatch(folder, batchPath)) {
        itemFolder = *below;
        while (!itemFolder.empty() && itemFolder.back() == '/')
            itemFolder.pop_back();
    }
    // A folder that no step made (a page that could not be read) gets no link that goes nowhere.
    if (!itemFolder.empty() && runtime::FolderExists(runtime::TxtJoin(batchPath, itemFolder)))
        entry.folder = itemFolder;
    const GbkText inItem = itemFolder.empty() ? GbkText() : itemFolder + "/";
    const GbkText descriptionFolder = inItem + t.descriptionFolder + "/";

    for (const Outcome& o : outcomes) {
        if (o.kind == OutcomeKind::InArchive) {
            entry.skippedAs = withoutLineBreak(batch::renderOutcome(o));
            continue;
        }
        // Counted as the summary counts: by the outcome's kind.
        switch (batch::talliedAs(o.kind)) {
        case batch::Tally::FetchFailed:
            ++entry.failedFetches;
            break;
        case batch::Tally::WriteFailed:
            ++entry.failedWrites;
            break;
        default:
            break;
        }
        if (batch::isFailure(o)) {
            entry.failures.push_back(withoutLineBreak(batch::renderOutcome(o)));
            continue;
        }
        // A video that was there already is the item's video all the same.
        if (o.kind == OutcomeKind::VideoSaved || o.kind == OutcomeKind::VideoSkipped) {
            if (const auto path = belowBatch(o.path, batchPath))
                entry.video = *path;
            continue;
        }
        // A skipped picture is there all the same: it is one of the line's pictures.
        if (o.kind != OutcomeKind::Saved && o.kind != OutcomeKind::Skipped)
            continue;
        const auto path = belowBatch(o.path, batchPath);
        if (!path)
            continue;
        // The step that saved it says what it is; without item folders every picture is shown.
        if (entry.kind != EntryKind::Item || itemFolder.empty())
            entry.pictures.push_back(*path);
        else if (o.role == batch::PictureRole::Description)
            ++entry.descriptionPictures;
        else if (o.role == batch::PictureRole::Other)
            ++entry.otherPictures;
        else
            entry.pictures.push_back(*path);
    }
    if (entry.kind == EntryKind::Item && !itemFolder.empty()) {
        const GbkText page = descriptionFolder + t.descriptionPage;
        if (runtime::PathExistsLiteral(runtime::TxtJoin(batchPath, page)))
            entry.descriptionPage = page;
    }
    return entry;
}

void EntryGatherer::take(const batch::LineEvent& event, std::string_view batchPath)
{
    if (event.line < 1) {
        if (const auto* outcome = std::get_if<batch::OutcomeEvent>(&event.body)) {
            const batch::Tally tally = batch::talliedAs(outcome->outcome.kind);
            m_batchFailures +=
                tally == batch::Tally::FetchFailed || tally == batch::Tally::WriteFailed;
        }
        return;
    }
    if (const auto* outcome = std::get_if<batch::OutcomeEvent>(&event.body)) {
        m_open[event.line].outcomes.push_back(outcome->outcome);
    } else if (const auto* item = std::get_if<batch::ItemFinished>(&event.body)) {
        Open& open = m_open[event.line];
        open.title = item->title;
        open.folder = item->folder;
    } else if (const auto* ended = std::get_if<batch::LineEnded>(&event.body)) {
        const auto found = m_open.find(event.line);
        Open open = found == m_open.end() ? Open{} : std::move(found->second);
        if (found != m_open.end())
            m_open.erase(found);
        m_entries.push_back(entryForLine(event.line, ended->text, open.title, open.folder,
                                         open.outcomes, batchPath));
    }
}

void EntryGatherer::clear()
{
    m_open.clear();
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_batchFailures = 0;
}

void EntryGatherer::dropFrom(int fromLine)
{
    std::erase_if(m_entries, [fromLine](const ReportEntry& e) { return e.line >= fromLine; });
    m_open.erase(m_open.lower_bound(fromLine), m_open.end());
}

BatchReportWriter::BatchReportWriter(batch::BatchDriver& driver) : m_driver(driver)
{
    driver.addBatchListener(this);
    driver.addLineListener(this);
}

void BatchReportWriter::setEnabled(bool on)
{
    if (m_pictures)
        m_pictures->setThumbnails(on);
    std::lock_guard lock(m_mutex);
    m_enabled = on;
}

namespace
{

// Two main pictures whose fingerprints differ in at most this many of 64 bits are one photo.
constexpr int kSamePhoto = 6;

GbkText withSeparators(std::string_view relative)
{
    GbkText path(relative);
    if (runtime::kPathSeparator != "/")
        path = runtime::TxtReplace(path, "/", runtime::kPathSeparator);
    return path;
}

// Each entry's pictures with what the work made of them, and the groups of one photo found in the
// main pictures of different lines.
std::vector<std::vector<RepeatedPicture>>
viewPictures(std::vector<ReportEntry>& entries, const PictureWork& work, const GbkText& batchFolder)
{
    const GbkText batchPath = runtime::TxtJoin(batchFolder, runtime::kPathSeparator);
    struct Hashed {
        std::uint64_t hash;
        std::size_t entry;
        std::size_t picture;
    };
    std::vector<Hashed> hashed;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        ReportEntry& entry = entries[e];
        entry.views.assign(entry.pictures.size(), PictureView{});
        for (std::size_t i = 0; i < entry.pictures.size(); ++i) {
            const auto result =
                work.resultFor(runtime::TxtJoin(batchPath, withSeparators(entry.pictures[i])));
            if (!result)
                continue;
            PictureView& view = entry.views[i];
            view.made = true;
            if (auto below = belowBatch(result->thumbnail, batchPath))
                view.thumbnail = *below;
            view.width = result->width;
            view.height = result->height;
            view.small = result->width > 0 && std::min(result->width, result->height) < kZoomSize;
            if (result->failed)
                view.failure = batch::renderPictureFailure(result->writeError);
            if (result->hash)
                hashed.push_back({*result->hash, e, i});
        }
    }
    // One photo is a group of fingerprints each near another of the group.
    std::vector<std::size_t> parent(hashed.size());
    for (std::size_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    auto root = [&parent](std::size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    for (std::size_t i = 0; i < hashed.size(); ++i)
        for (std::size_t j = i + 1; j < hashed.size(); ++j)
            if (imaging::hashDistance(hashed[i].hash, hashed[j].hash) <= kSamePhoto)
                parent[root(j)] = root(i);
    std::map<std::size_t, std::vector<std::size_t>> members;
    for (std::size_t i = 0; i < hashed.size(); ++i)
        members[root(i)].push_back(i);
    std::vector<std::vector<RepeatedPicture>> groups;
    for (const auto& [first, group] : members) {
        std::vector<std::size_t> lines;
        for (std::size_t i : group)
            if (std::find(lines.begin(), lines.end(), hashed[i].entry) == lines.end())
                lines.push_back(hashed[i].entry);
        // Repeats within one item are its own business: a swatch is often its main picture.
        if (lines.size() < 2)
            continue;
        std::vector<RepeatedPicture> repeated;
        for (std::size_t i : group) {
            ReportEntry& entry = entries[hashed[i].entry];
            entry.views[hashed[i].picture].group = static_cast<int>(groups.size()) + 1;
            repeated.push_back({entry.line, entry.pictures[hashed[i].picture],
                                entry.views[hashed[i].picture].thumbnail});
        }
        groups.push_back(std::move(repeated));
    }
    return groups;
}

} // namespace

GbkText BatchReportWriter::lastReport() const
{
    std::lock_guard lock(m_mutex);
    return m_lastReport;
}

GbkText BatchReportWriter::lastFailure() const
{
    std::lock_guard lock(m_mutex);
    return m_lastFailure;
}

void BatchReportWriter::batchStarted()
{
    // Told of every press, also one that starts no batch: a running batch keeps its entries.
    if (m_driver.running())
        return;
    std::lock_guard lock(m_mutex);
    m_started = std::chrono::steady_clock::now();
    m_gathered.clear();
    m_incomplete = false;
}

void BatchReportWriter::batchContinued(int fromLine)
{
    // The page of a continued batch covers the whole list: the entries of the lines before
    // fromLine stay, those of the lines that run again go.
    std::lock_guard lock(m_mutex);
    m_gathered.dropFrom(fromLine);
}

void BatchReportWriter::lineEvent(const batch::LineEvent& event)
{
    // The line's events go on to the others: a line the page cannot take (no memory) leaves the
    // page incomplete, never the batch standing.
    try {
        const bool ends = std::holds_alternative<batch::LineEnded>(event.body);
        const GbkText batchPath =
            ends ? runtime::TxtJoin(m_driver.lastBatchPath(), runtime::kPathSeparator) : GbkText();
        std::lock_guard lock(m_mutex);
        if (m_enabled)
            m_gathered.take(event, batchPath);
    } catch (const std::exception&) {
        std::lock_guard lock(m_mutex);
        m_incomplete = true;
    }
}

void BatchReportWriter::batchEnded()
{
    writePage();
    if (m_written && !lastReport().empty())
        m_written(lastReport());
}

void BatchReportWriter::writePage()
{
    if (m_pictures)
        m_pictures->finish();
    std::lock_guard lock(m_mutex);
    m_lastReport.clear();
    m_lastFailure.clear();
    if (!m_enabled)
        return;
    std::vector<ReportEntry>& entries = m_gathered.entries();
    // Lines hand back in list order; a sort keeps the page in that order whatever comes.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ReportEntry& a, const ReportEntry& b) { return a.line < b.line; });
    ReportSummary summary;
    const GbkText batchFolder = m_driver.lastBatchPath();
    summary.batchName = m_driver.lastBatchFolderName();
    summary.items =
        static_cast<int>(std::count_if(entries.begin(), entries.end(), [](const ReportEntry& e) {
            return e.kind == EntryKind::Item;
        }));
    // The driver counts every file written, the videos among them, a continued batch's whole.
    summary.videos = m_driver.videosWritten();
    summary.pictures = std::max(m_driver.filesWritten() - summary.videos, 0);
    // The summary's failed downloads and failed writes, counted from the same outcomes.
    summary.failures = m_gathered.batchFailures();
    for (const ReportEntry& e : entries) {
        summary.failures += e.failedFetches + e.failedWrites;
        summary.archived += !e.skippedAs.empty();
    }
    summary.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    summary.stopped = m_driver.stopRequested() || m_incomplete;
    if (m_pictures)
        summary.repeated = viewPictures(entries, *m_pictures, batchFolder);
    const std::string page = renderBatchReport(summary, entries);
    // A batch the marketplace stopped may go on (ContinueBatch): its entries wait for that.
    if (!batch::WaitsForUser(m_driver.stopReason()))
        m_gathered.clear();

    const GbkText path = runtime::PathJoin(batchFolder, reportFileName());
    int error = 0;
    if (runtime::FileWriteAll(path, {page}, &error))
        m_lastReport = path;
    else
        m_lastFailure = batch::WriteFailureReason(error);
}

} // namespace taotu::report
