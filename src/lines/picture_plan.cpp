#include "lines/item_worker.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "batch/picture_fetch.h"
#include "batch/picture_saver.h"
#include "item/page_forms.h"
#include "lines/item_steps.h"
#include "runtime/files.h"
#include "runtime/workers.h"

// The one routine that saves an item's picture, and the plan that saves a step's pictures
// together, each fetched once per item, their outcomes told in the planned order.

namespace taotu::item
{

using namespace runtime;

namespace
{

// The picture's address in the log, as its step takes it.
void listPicture(ItemJob& job, std::string_view address)
{
    job.out().note(batch::NoteKind::PictureListed, address);
}

// Reports a picture's outcome, as every picture of the item is reported.
SaveOutcome reportPicture(ItemJob& job, batch::Outcome outcome)
{
    outcome.role = job.pictureRole;
    ++job.picturesNamed;
    if (outcome.kind != batch::OutcomeKind::Saved && outcome.kind != batch::OutcomeKind::Skipped &&
        outcome.kind != batch::OutcomeKind::Reused)
        ++job.picturesMissing;
    job.report(outcome);
    switch (outcome.kind) {
    case batch::OutcomeKind::Saved:
        ++job.newFileCount;
        return SaveOutcome::Saved;
    case batch::OutcomeKind::Reused:
        ++job.newFileCount;
        return SaveOutcome::Reused;
    case batch::OutcomeKind::Skipped:
        return SaveOutcome::Skipped;
    case batch::OutcomeKind::Stopped:
        return SaveOutcome::Stopped;
    default:
        return SaveOutcome::Failed;
    }
}

SaveOutcome fetchPicture(ItemJob& job, std::string_view address, std::string_view path)
{
    return reportPicture(job, batch::PictureSaver(job.context, job.run).fetch(address, path));
}

// The picture is there already: counted, and, without item folders, the log says whose it was.
void reportSkipped(ItemJob& job, std::string_view address, std::string_view path)
{
    reportPicture(job, batch::PictureSaver(job.context, job.run)
                           .skipped(address, path, job.folderName.empty() ? job.address : ""));
}

} // namespace

SaveOutcome savePicture(ItemJob& job, std::string_view address, std::string_view folder,
                        std::string_view fileName)
{
    if (job.context.stopRequested())
        return SaveOutcome::Stopped;
    listPicture(job, address);

    // A name taken from an address may hold "*", "?" or "[": they are ordinary characters.
    GbkText path = TxtJoin(folder, fileName);
    // A picture saved under its format's extension is there under that name.
    if (const GbkText present = batch::PresentPicture(path); !present.empty()) {
        reportSkipped(job, address, present);
        return SaveOutcome::Skipped;
    }

    return fetchPicture(job, address, path);
}

PicturePlan::PicturePlan(ItemJob& job, Mode mode)
    : m_job(job), m_mode(mode), m_oneAtATime(job.context.fetchSettings().jobs <= 1)
{
}

bool PicturePlan::add(GbkText address, std::string_view folder, std::string_view fileName)
{
    Entry entry{std::move(address), GbkText(folder), GbkText(fileName), {}, false, {}, {}, -1};
    entry.path = TxtJoin(entry.folder, entry.fileName);
    entry.key = pictureKey(entry.address);
    // Beside the item's first picture step, a picture that step names as well is decided once
    // that step's outcome for it is known.
    entry.awaits = !m_oneAtATime && m_job.sharedPictures != nullptr && !m_job.leadsPictures &&
                   m_job.sharedPictures->pending(entry.key);
    if (!entry.awaits)
        entry.reusedFrom = reusable(entry, hadFile(entry.key));
    // One at a time, each picture is saved as it is named, so the options and the folder are
    // read at the moment the picture needs them.
    if (m_oneAtATime) {
        SaveOutcome outcome;
        if (m_job.context.stopRequested()) {
            outcome = SaveOutcome::Stopped;
        } else if (!entry.reusedFrom.empty() && batch::PresentPicture(entry.path).empty()) {
            if (m_mode == Logged)
                listPicture(m_job, entry.address);
            outcome = reuse(entry, entry.reusedFrom);
        } else if (m_mode == Logged) {
            outcome = savePicture(m_job, entry.address, folder, fileName);
        } else {
            outcome = !batch::PresentPicture(entry.path).empty()
                          ? SaveOutcome::Skipped
                          : fetchPicture(m_job, entry.address, entry.path);
        }
        remember(entry, outcome);
        m_done.push_back(outcome);
        return outcome == SaveOutcome::Skipped;
    }
    entry.present = !batch::PresentPicture(entry.path).empty();
    if (!entry.present && entry.reusedFrom.empty()) {
        // Named earlier in this plan under another name: that entry fetches, this one follows.
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].key == entry.key && m_entries[i].path != entry.path &&
                m_entries[i].reuses < 0 && m_entries[i].reusedFrom.empty()) {
                entry.reuses = static_cast<std::ptrdiff_t>(i);
                break;
            }
    }
    const bool present = entry.present;
    m_entries.push_back(std::move(entry));
    return present;
}

SaveOutcome PicturePlan::reuse(const Entry& entry, std::string_view from)
{
    return reportPicture(
        m_job,
        batch::PictureSaver(m_job.context, m_job.run).reuse(entry.address, from, entry.path));
}

void PicturePlan::remember(const Entry& entry, SaveOutcome outcome)
{
    // A file already there under the picture's own name is the picture from an earlier run.
    // It may be there under its format's extension rather than its planned name's.
    if (outcome == SaveOutcome::Saved || outcome == SaveOutcome::Skipped) {
        if (GbkText present = batch::PresentPicture(entry.path); !present.empty()) {
            if (m_job.sharedPictures != nullptr)
                m_job.sharedPictures->keep(entry.key, std::move(present));
            else
                m_job.pictureFiles.try_emplace(entry.key, std::move(present));
        }
    }
}

GbkText PicturePlan::hadFile(const GbkText& key) const
{
    if (m_job.sharedPictures != nullptr)
        return m_job.sharedPictures->fileOf(key);
    const auto had = m_job.pictureFiles.find(key);
    return had == m_job.pictureFiles.end() ? GbkText() : had->second;
}

GbkText PicturePlan::reusable(const Entry& entry, const GbkText& had)
{
    // The file the item has may be this entry's own, saved under its format's extension.
    if (!had.empty() && had != entry.path &&
        had != batch::PathForFormat(entry.path, batch::FileFormat(had)) && PathExistsLiteral(had))
        return had;
    return {};
}

std::vector<SaveOutcome> PicturePlan::run()
{
    if (m_oneAtATime)
        return std::move(m_done);
    std::vector<SaveOutcome> outcomes;
    outcomes.reserve(m_entries.size());
    const int jobs = std::max(m_job.context.fetchSettings().jobs, 2);

    // Pictures planned under one name are one chain: the first fetches, and the others are
    // skipped once one of them has written the file, or try in turn while none has, as when each
    // is fetched in page order. Different names are fetched at once.
    std::vector<std::vector<std::size_t>> chains;
    {
        std::map<std::string_view, std::size_t> chainOf;
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            // A picture the item has, or that an earlier entry fetches, is not fetched again.
            if (!m_entries[i].present &&
                (m_entries[i].reuses >= 0 || !m_entries[i].reusedFrom.empty()))
                continue;
            const auto [it, fresh] = chainOf.try_emplace(m_entries[i].path, chains.size());
            if (fresh)
                chains.emplace_back();
            chains[it->second].push_back(i);
        }
    }
    enum class Step { NotBegun, Present, Fetched };
    struct Done {
        Step step = Step::NotBegun;
        batch::Outcome outcome;
    };
    std::vector<Done> done(m_entries.size());
    const batch::BatchContext& context = m_job.context;
    const batch::PictureSaver saver(context, m_job.run);
    ItemPictures* const shared = m_job.sharedPictures;
    // Beside the item's other steps, the first picture step names its pictures before fetching:
    // a later step's picture of the same key waits for this step's outcome for it, and the
    // first entry of each key tells that outcome as soon as its file is there.
    const bool leads = shared != nullptr && m_job.leadsPictures;
    std::vector<bool> firstOfKey(m_entries.size(), false);
    if (leads) {
        std::vector<GbkText> keys;
        std::set<std::string_view> seen;
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            firstOfKey[i] = seen.insert(m_entries[i].key).second;
            keys.push_back(m_entries[i].key);
        }
        shared->claim(keys);
    }
    auto settle = [&](std::size_t index) {
        if (!leads || !firstOfKey[index])
            return;
        if (GbkText present = batch::PresentPicture(m_entries[index].path); !present.empty())
            shared->settle(m_entries[index].key, std::move(present));
    };
    // For an entry that waited on the first step: the file of that step's it reuses.
    std::vector<GbkText> earlierFile(m_entries.size());
    const batch::LineRun::PicturesInFlight inFlight(m_job.run);
    // Beside the other steps the line now waits only for pictures, as far as this step goes.
    struct OwnFetchPause {
        batch::LineRun* run;
        explicit OwnFetchPause(batch::LineRun* r) : run(r)
        {
            if (run != nullptr)
                run->endOwnFetch();
        }
        ~OwnFetchPause()
        {
            if (run != nullptr)
                run->beginOwnFetch();
        }
        OwnFetchPause(const OwnFetchPause&) = delete;
        OwnFetchPause& operator=(const OwnFetchPause&) = delete;
    } pause(shared != nullptr ? &m_job.run : nullptr);
    RunConcurrently(chains.size(), jobs, [&](std::size_t chain) {
        bool written = false;
        for (std::size_t index : chains[chain]) {
            const Entry& entry = m_entries[index];
            if (entry.present || written) {
                done[index].step = Step::Present;
                settle(index);
                continue;
            }
            if (context.stopRequested())
                continue;
            if (entry.awaits) {
                earlierFile[index] = reusable(entry, shared->await(entry.key));
                if (!earlierFile[index].empty() || context.stopRequested())
                    continue;
            }
            done[index].outcome = saver.fetch(entry.address, entry.path);
            done[index].step = Step::Fetched;
            written = done[index].outcome.kind == batch::OutcomeKind::Saved;
            if (written)
                settle(index);
        }
    });

    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& entry = m_entries[i];
        // The first step's file, as this entry would have found it in turn; an entry following
        // one that waited finds the same file.
        GbkText earlier = earlierFile[i];
        if (earlier.empty() && entry.reuses >= 0)
            earlier = reusable(entry, earlierFile[static_cast<std::size_t>(entry.reuses)]);
        const bool follows =
            !entry.present && (entry.reuses >= 0 || !entry.reusedFrom.empty() || !earlier.empty());
        if (follows && !context.stopRequested()) {
            if (m_mode == Logged)
                listPicture(m_job, entry.address);
            GbkText from = !earlier.empty() ? earlier : entry.reusedFrom;
            if (earlier.empty() && entry.reuses >= 0) {
                const auto first = static_cast<std::size_t>(entry.reuses);
                const SaveOutcome firstOutcome = outcomes[first];
                if (firstOutcome == SaveOutcome::Saved || firstOutcome == SaveOutcome::Skipped ||
                    firstOutcome == SaveOutcome::Reused)
                    from = batch::PresentPicture(m_entries[first].path);
            }
            // The first of them failed: this one tries on its own, as it would have in turn.
            const SaveOutcome outcome =
                !from.empty() ? reuse(entry, from)
                              : reportPicture(m_job, saver.fetch(entry.address, entry.path));
            remember(entry, outcome);
            outcomes.push_back(outcome);
            continue;
        }
        if (follows || done[i].step == Step::NotBegun) {
            ++m_job.picturesNamed;
            ++m_job.picturesMissing;
            outcomes.push_back(SaveOutcome::Stopped);
            continue;
        }
        if (m_mode == Logged)
            listPicture(m_job, entry.address);
        if (done[i].step == Step::Present) {
            if (m_mode == Logged) {
                const GbkText present = batch::PresentPicture(entry.path);
                reportSkipped(m_job, entry.address, present.empty() ? entry.path : present);
            }
            outcomes.push_back(SaveOutcome::Skipped);
            remember(entry, SaveOutcome::Skipped);
            continue;
        }
        outcomes.push_back(reportPicture(m_job, done[i].outcome));
        remember(entry, outcomes.back());
    }
    return outcomes;
}

} // namespace taotu::item
