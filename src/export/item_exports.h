#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "app/export_choice.h"
#include "export/item_data.h"
#include "export/writers.h"
#include "runtime/text.h"

// The exports of a batch beside the CSV package: a JSON record in each item folder, and the
// Shopify and WooCommerce files in the batch folder, which grow by one item's rows at a time
// (never written whole again per item).

namespace taotu::exports
{

using runtime::GbkText;

// What the item line offers an export of one item.
struct ItemFiles {
    int line = 0;               // the item's place in the list, 1-based
    std::string_view batchPath; // ends with a separator
    GbkText recordPath;         // where the item's JSON record goes
    // Writes one of the item's files; a failed write is reported by the run. False when it failed.
    std::function<bool(std::string_view path, std::string_view bytes)> writeFile;
    // Appends to a file of the batch, making it when missing; reported as writeFile's failures.
    std::function<bool(std::string_view path, std::string_view bytes)> appendFile;
    // One line of the item's log, GBK, without its line end.
    std::function<void(std::string_view line)> log;
};

class ItemExports
{
  public:
    // At every batch start, with the choice as the front end set it (its price rule checked).
    void startBatch(const app::ExportChoice& choice);
    // A stopped batch goes on from fromLine: the rows of the items from it on go, as those items
    // are exported again.
    void continueBatch(int fromLine);
    void endBatch();
    // Whether this batch exports anything.
    bool active() const;
    bool wantsJson() const;

    // Writes the item's record and rows. Items come in list order, one at a time.
    void exportItem(ItemData item, const ItemFiles& files);

  private:
    // A file of the batch folder that grows by each item's rows.
    struct BatchFile {
        GbkText path;
        std::uint64_t size = 0;
        std::vector<std::pair<int, std::uint64_t>> starts; // each item's line and first byte
    };
    void add(BatchFile& file, std::string_view name, std::string_view header, std::string_view rows,
             const ItemFiles& item);

    mutable std::mutex m_mutex;
    app::ExportChoice m_choice;
    WriteOptions m_options;
    BatchFile m_shopify;
    BatchFile m_wooCommerce;
};

} // namespace taotu::exports
