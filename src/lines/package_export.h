#pragma once

#include "batch/batch_driver.h"
#include "lines/item_job.h"

namespace taotu::item
{

// The CSV package export (and the exports beside it) as the item worker sees it: handed to the
// worker the way workers are handed to the batch driver, told by the driver of each batch's start
// and end, and called three times for every item.
class PackageExport : public batch::BatchListener
{
  public:
    // Once the item's paths are known, before any of its pictures is fetched.
    virtual void prepareItem(ItemJob& job) = 0;
    // At the end of the description step, with the item's description in job.description.
    virtual void exportItem(ItemJob& job) = 0;
    // Once every step of the item has run: the exports that name all of its files.
    virtual void finishItem(ItemJob& job) = 0;
};

} // namespace taotu::item
