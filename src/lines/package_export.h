#pragma once

#include "batch/batch_driver.h"
#include "lines/item_end.h"
#include "lines/item_job.h"

namespace taotu::item
{

// The CSV package export (and the exports beside it) as the item worker sees it: handed to the
// worker the way workers are handed to the batch driver, told by the driver of each batch's start
// and end, called twice within every item's steps, and told of the item's end (the exports that
// name all of its files) as the first of the item-end subscribers.
class PackageExport : public batch::BatchListener, public ItemEndSubscriber
{
  public:
    // Once the item's paths are known, before any of its pictures is fetched.
    virtual void prepareItem(ItemJob& job) = 0;
    // At the end of the description step, with the item's description in job.description.
    virtual void exportItem(ItemJob& job) = 0;
};

} // namespace taotu::item
