#include "lines/item_steps.h"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <variant>

#include "app/main_window_model.h"
#include "batch/batch_context.h"
#include "batch/line_run.h"
#include "lines/item_job.h"
#include "lines/item_worker.h"

namespace taotu::item
{

using app::Option;

GbkText ItemPictures::fileOf(const GbkText& key) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_files.find(key);
    return it == m_files.end() ? GbkText() : it->second;
}

void ItemPictures::keep(const GbkText& key, GbkText file)
{
    std::lock_guard lock(m_mutex);
    m_files.try_emplace(key, std::move(file));
}

void ItemPictures::claim(const std::vector<GbkText>& keys)
{
    {
        std::lock_guard lock(m_mutex);
        m_claimed.insert(keys.begin(), keys.end());
        m_named = true;
    }
    m_changed.notify_all();
}

void ItemPictures::settle(const GbkText& key, GbkText file)
{
    {
        std::lock_guard lock(m_mutex);
        m_files.try_emplace(key, std::move(file));
        m_claimed.erase(key);
    }
    m_changed.notify_all();
}

void ItemPictures::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_over = true;
        m_claimed.clear();
    }
    m_changed.notify_all();
}

bool ItemPictures::pendingLocked(const GbkText& key) const
{
    return !m_over && (!m_named || m_claimed.count(key) > 0);
}

bool ItemPictures::pending(const GbkText& key) const
{
    std::lock_guard lock(m_mutex);
    return pendingLocked(key);
}

GbkText ItemPictures::await(const GbkText& key)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !pendingLocked(key); });
    const auto it = m_files.find(key);
    return it == m_files.end() ? GbkText() : it->second;
}

std::map<GbkText, GbkText> ItemPictures::files() const
{
    std::lock_guard lock(m_mutex);
    return m_files;
}

namespace
{

enum Slot : std::size_t { MainSlot, DescriptionSlot, StyleSheetSlot, VideoSlot, SlotCount };

// The steps' outputs in step order. The first step not yet over shows what it makes at once;
// each one after it holds back until the steps before it are over. Outcomes reach the batch as
// they come through, so they are kept and counted in the item's order, and a folder that could
// not be made is told once, by the first step in order that tried it.
class StepOutputs final : public batch::LineListener
{
  public:
    explicit StepOutputs(const ItemJob& job)
        : m_context(job.context), m_run(job.run),
          m_told(job.unmadeFolders.begin(), job.unmadeFolders.end())
    {
        for (std::size_t slot = 0; slot < SlotCount; ++slot)
            m_outputs[slot] =
                std::make_unique<batch::LineOutput>(job.run.output(), *this, slot > 0);
    }

    batch::LineOutput& output(Slot slot) { return *m_outputs[slot]; }

    void lineEvent(const batch::LineEvent& event) override
    {
        std::lock_guard lock(m_relayMutex);
        if (const auto* shown = std::get_if<batch::OutcomeEvent>(&event.body)) {
            const batch::Outcome& o = shown->outcome;
            if (o.kind == batch::OutcomeKind::FolderFailed && !m_told.insert(o.subject).second)
                return;
            m_context.report(m_run, o);
        } else if (const auto* progress = std::get_if<batch::Progress>(&event.body)) {
            m_run.output().setProgress(progress->position);
        } else {
            m_run.output().send(event.body);
        }
    }

    // The step is over; failed: it threw, and the steps after it show nothing.
    void over(Slot slot, bool failed)
    {
        std::lock_guard lock(m_mutex);
        m_over[slot] = true;
        m_failed[slot] = failed;
        while (m_head < SlotCount && m_over[m_head] && !m_failed[m_head]) {
            ++m_head;
            if (m_head < SlotCount)
                m_outputs[m_head]->release();
        }
    }

  private:
    const batch::BatchContext& m_context;
    batch::LineRun& m_run;
    std::array<std::unique_ptr<batch::LineOutput>, SlotCount> m_outputs;
    std::mutex m_relayMutex; // taken under a step output's lock, never the other way
    std::set<GbkText> m_told;
    std::mutex m_mutex;
    std::array<bool, SlotCount> m_over{};
    std::array<bool, SlotCount> m_failed{};
    std::size_t m_head = 0;
};

// While one lives, a step fetches or writes something of its own: the line is not only waiting
// for its pictures.
class OwnFetch
{
  public:
    explicit OwnFetch(batch::LineRun& run) : m_run(run) { m_run.beginOwnFetch(); }
    ~OwnFetch() { m_run.endOwnFetch(); }
    OwnFetch(const OwnFetch&) = delete;
    OwnFetch& operator=(const OwnFetch&) = delete;

  private:
    batch::LineRun& m_run;
};

} // namespace

void runStepsAtOnce(ItemJob& job)
{
    ItemPictures pictures(job.pictureFiles);
    StepOutputs outputs(job);
    std::array<std::exception_ptr, SlotCount> faults;
    // Each line of steps works on its own copy of the job, made here before any of them starts.
    ItemJob mainJob(job);
    ItemJob descriptionJob(job);
    ItemJob videoJob(job);
    for (ItemJob* own : {&mainJob, &descriptionJob, &videoJob})
        own->sharedPictures = &pictures;
    mainJob.leadsPictures = true;

    // A step runs behind its option, read as it starts.
    auto step = [&](ItemJob& own, Slot slot, Option option, void (*save)(ItemJob&)) {
        own.stepOutput = &outputs.output(slot);
        bool failed = false;
        try {
            if (own.out().checked(option))
                save(own);
        } catch (...) {
            faults[slot] = std::current_exception();
            failed = true;
        }
        outputs.over(slot, failed);
        return !failed;
    };
    const std::function<void()> descriptionSteps = [&] {
        OwnFetch busy(job.run);
        if (step(descriptionJob, DescriptionSlot, Option::DownloadDetailImages,
                 saveDescriptionPictures))
            step(descriptionJob, StyleSheetSlot, Option::DownloadOtherImages,
                 saveStyleSheetPictures);
    };
    const std::function<void()> videoStep = [&] {
        OwnFetch busy(job.run);
        step(videoJob, VideoSlot, Option::DownloadVideo, saveMainVideo);
    };
    // A step that cannot have a thread of its own runs on this one once the main pictures are
    // over, so that it never waits for a claim no one will settle.
    std::vector<const std::function<void()>*> later;
    auto start = [&](const std::function<void()>& steps) {
        try {
            return std::jthread(steps);
        } catch (const std::system_error&) {
            later.push_back(&steps);
            return std::jthread();
        }
    };
    {
        std::jthread video = start(videoStep);
        std::jthread description = start(descriptionSteps);
        {
            OwnFetch busy(job.run);
            step(mainJob, MainSlot, Option::DownloadMainImages, saveMainPictures);
        }
        pictures.release();
        for (const std::function<void()>* steps : later)
            (*steps)();
    }

    // What the steps made together, up to the first that threw: in turn, none after it would
    // have run.
    std::size_t failedAt = SlotCount;
    for (std::size_t slot = 0; slot < SlotCount && failedAt == SlotCount; ++slot)
        if (faults[slot])
            failedAt = slot;
    std::vector<const ItemJob*> counted{&mainJob};
    if (failedAt > MainSlot)
        counted.push_back(&descriptionJob);
    if (failedAt > StyleSheetSlot)
        counted.push_back(&videoJob);
    const auto sum = [&](int ItemJob::*count) {
        int total = job.*count;
        for (const ItemJob* own : counted)
            total += own->*count - job.*count;
        return total;
    };
    job.newFileCount = sum(&ItemJob::newFileCount);
    job.picturesNamed = sum(&ItemJob::picturesNamed);
    job.picturesMissing = sum(&ItemJob::picturesMissing);
    if (failedAt > MainSlot) {
        job.description = descriptionJob.description;
        job.pictureRole = descriptionJob.pictureRole != job.pictureRole ? descriptionJob.pictureRole
                                                                        : mainJob.pictureRole;
    } else {
        job.pictureRole = mainJob.pictureRole;
    }
    for (const ItemJob* own : counted)
        for (const GbkText& folder : own->unmadeFolders)
            if (std::find(job.unmadeFolders.begin(), job.unmadeFolders.end(), folder) ==
                job.unmadeFolders.end())
                job.unmadeFolders.push_back(folder);
    job.pictureFiles = pictures.files();
    if (failedAt < SlotCount)
        std::rethrow_exception(faults[failedAt]);
}

} // namespace taotu::item
