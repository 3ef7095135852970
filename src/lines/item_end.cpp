#include "lines/item_end.h"

#include "batch/batch_context.h"
#include "lines/item_job.h"
#include "lines/item_worker.h"

namespace taotu::item
{

namespace
{

// The line of a job whose steps are over.
class JobLine final : public ItemLine
{
  public:
    explicit JobLine(ItemJob& job) : m_job(job) {}
    bool waitForTurn() override { return m_job.run.waitForTurn(); }
    bool stopRequested() const override { return m_job.context.stopRequested(); }
    void step(batch::Step step) override { m_job.out().step(step); }
    void note(batch::NoteKind kind, std::string_view detail) override
    {
        m_job.out().note(kind, {}, detail);
    }
    void report(const batch::Outcome& outcome) override { m_job.report(outcome); }
    std::vector<batch::Outcome> outcomes() const override { return m_job.run.outcomes(); }
    bool makeFolder(std::string_view folder) override { return makeItemFolder(m_job, folder); }
    bool writeFile(std::string_view path, std::string_view bytes) override
    {
        return writeItemFile(m_job, path, {bytes});
    }
    bool appendFile(std::string_view path, std::string_view bytes) override
    {
        return appendItemFile(m_job, path, bytes);
    }

  private:
    ItemJob& m_job;
};

} // namespace

void tellItemEnded(ItemJob& job, const std::vector<ItemEndSubscriber*>& subscribers)
{
    if (subscribers.empty())
        return;
    ItemEnd item;
    item.line = job.run.line();
    item.address = job.address;
    item.pageAddress = job.pageAddress;
    item.folderName = job.folderName;
    item.itemId = job.itemId;
    item.archiveKey = job.archiveKey;
    item.title = job.title;
    item.pageBytes = std::move(job.pageBytes);
    item.pageText = std::move(job.pageText);
    item.description = std::move(job.description);
    item.dataObject = std::move(job.dataObject);
    item.batchPath = job.batchPath;
    item.itemPath = job.itemPath;
    item.pictureFiles = std::move(job.pictureFiles);
    item.ranWhole = job.ranWhole;
    JobLine line(job);
    for (ItemEndSubscriber* subscriber : subscribers)
        subscriber->itemEnded(item, line);
}

} // namespace taotu::item
