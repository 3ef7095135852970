#include "export/item_exports.h"

#include "app/text_catalogue.h"
#include "runtime/encoding.h"
#include "runtime/files.h"

namespace taotu::exports
{

using namespace runtime;

void ItemExports::startBatch(const app::ExportChoice& choice)
{
    std::lock_guard lock(m_mutex);
    m_choice = choice;
    m_options = WriteOptions{};
    m_options.imageBase = choice.imageBase;
    if (!choice.priceRule.empty())
        if (PriceRule::Parsed parsed = PriceRule::parse(choice.priceRule); parsed.rule)
            m_options.rule = std::move(*parsed.rule);
    m_shopify = {};
    m_wooCommerce = {};
}

void ItemExports::continueBatch(int fromLine)
{
    std::lock_guard lock(m_mutex);
    for (BatchFile* file : {&m_shopify, &m_wooCommerce}) {
        while (!file->starts.empty() && file->starts.back().first >= fromLine) {
            file->size = file->starts.back().second;
            file->starts.pop_back();
        }
        if (!file->path.empty())
            FileCutTo(file->path, file->size);
    }
}

void ItemExports::endBatch()
{
    std::lock_guard lock(m_mutex);
    // The files are complete on disk after every item; nothing is left to write.
}

bool ItemExports::active() const
{
    std::lock_guard lock(m_mutex);
    return m_choice.any();
}

bool ItemExports::wantsJson() const
{
    std::lock_guard lock(m_mutex);
    return m_choice.json;
}

void ItemExports::add(BatchFile& file, std::string_view name, std::string_view header,
                      std::string_view rows, const ItemFiles& item)
{
    const GbkText path = PathJoin(item.batchPath, name);
    // The first item of the batch starts the file anew; every later one appends its rows.
    if (file.path != path) {
        file = {};
        // A file whose header could not be written is started again by the next item.
        if (!item.writeFile(path, header))
            return;
        file.path = path;
        file.size = header.size();
    }
    if (!item.appendFile(path, rows))
        return;
    file.starts.emplace_back(item.line, file.size);
    file.size += rows.size();
}

void ItemExports::exportItem(ItemData item, const ItemFiles& files)
{
    std::lock_guard lock(m_mutex);
    if (!m_choice.any())
        return;
    const auto& t = app::texts();
    if (m_choice.shopify || m_choice.wooCommerce)
        noteShopLimits(item);
    if (files.log) {
        for (const std::string& missing : item.missing)
            files.log(TxtJoin(t.exportNote, Utf8ToGbkReplacing(missing).text));
        for (const std::string& note : item.notes)
            files.log(TxtJoin(t.exportNote, Utf8ToGbkReplacing(note).text));
    }
    if (m_choice.json)
        files.writeFile(files.recordPath, jsonRecord(item, m_options));
    if (m_choice.shopify)
        add(m_shopify, t.shopifyFileName, shopifyHeader(), shopifyRows(item, m_options), files);
    if (m_choice.wooCommerce)
        add(m_wooCommerce, t.wooCommerceFileName, wooCommerceHeader(),
            wooCommerceRows(item, m_options), files);
}

} // namespace taotu::exports
