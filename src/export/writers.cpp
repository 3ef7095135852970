#include "export/writers.h"

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "app/text_catalogue.h"
#include "runtime/encoding.h"
#include "runtime/text.h"

namespace taotu::exports
{

using ordered_json = nlohmann::ordered_json;

namespace
{

bool unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// A path's bytes percent-encoded except unreserved characters and "/", as file URLs write them.
std::string percentEncoded(std::string_view path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (unreserved(c) || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

ordered_json pictureJson(const Picture& picture)
{
    if (picture.source.empty() && picture.file.empty())
        return nullptr;
    ordered_json p;
    p["source"] = picture.source;
    p["file"] = picture.file.empty() ? ordered_json(nullptr) : ordered_json(picture.file);
    return p;
}

ordered_json priceJson(const std::string& price, const std::string& high, const PriceRule& rule)
{
    ordered_json p;
    ordered_json marketplace;
    marketplace["amount"] = price.empty() ? ordered_json(nullptr) : ordered_json(price);
    marketplace["high"] = high.empty() ? ordered_json(nullptr) : ordered_json(high);
    marketplace["currency"] = "CNY";
    p["marketplace"] = marketplace;
    if (rule.empty()) {
        p["rule"] = nullptr;
        return p;
    }
    ordered_json ruled;
    ruled["rule"] = rule.text();
    const std::string amount = rule.apply(price);
    const std::string ruledHigh = rule.apply(high);
    ruled["amount"] = amount.empty() ? ordered_json(nullptr) : ordered_json(amount);
    ruled["high"] = ruledHigh.empty() ? ordered_json(nullptr) : ordered_json(ruledHigh);
    ruled["currency"] = rule.currency();
    p["rule"] = ruled;
    return p;
}

ordered_json orNull(const std::string& text)
{
    return text.empty() ? ordered_json(nullptr) : ordered_json(text);
}

std::string handleOf(const ItemData& item)
{
    std::string handle;
    for (char c : item.marketplace)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            handle += c;
        else if (c >= 'A' && c <= 'Z')
            handle += static_cast<char>(c - 'A' + 'a');
    if (handle.empty())
        handle = "item";
    std::string id;
    for (char c : item.itemId)
        if (c >= '0' && c <= '9')
            id += c;
    return id.empty() ? handle : handle + "-" + id;
}

// The variants a shop takes: one per distinct combination of the first three values.
std::vector<const Sku*> shopVariants(const ItemData& item)
{
    std::vector<const Sku*> out;
    std::set<std::vector<std::string>> seen;
    for (const Sku& sku : item.skus) {
        std::vector<std::string> key(sku.values.begin(),
                                     sku.values.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                              sku.values.size(), kShopOptions)));
        if (seen.insert(key).second)
            out.push_back(&sku);
    }
    return out;
}

// A shop wants every option named; a source that names none gives the option's number.
std::string optionName(const ItemData& item, std::size_t k)
{
    const std::string& name = item.saleProperties[k].name;
    return name.empty() ? "Option " + std::to_string(k + 1) : name;
}

std::string optionValue(const Sku& sku, std::size_t k)
{
    return k < sku.values.size() ? sku.values[k] : std::string();
}

std::string skuCode(const ItemData& item, const Sku& sku, std::size_t index)
{
    const std::string base = handleOf(item);
    return sku.id.empty() ? base + "-" + std::to_string(index + 1) : base + "-" + sku.id;
}

std::string stockText(const std::optional<std::int64_t>& stock)
{
    return stock ? std::to_string(*stock) : std::string();
}

std::string ruled(const WriteOptions& options, const std::string& price)
{
    return options.rule.apply(price);
}

const char* const kShopifyColumns[] = {"Title",
                                       "URL handle",
                                       "Description",
                                       "Vendor",
                                       "Product category",
                                       "Type",
                                       "Tags",
                                       "Published on online store",
                                       "Status",
                                       "SKU",
                                       "Barcode",
                                       "Option1 name",
                                       "Option1 value",
                                       "Option2 name",
                                       "Option2 value",
                                       "Option3 name",
                                       "Option3 value",
                                       "Price",
                                       "Compare-at price",
                                       "Cost per item",
                                       "Charge tax",
                                       "Inventory tracker",
                                       "Inventory quantity",
                                       "Continue selling when out of stock",
                                       "Weight value (grams)",
                                       "Weight unit for display",
                                       "Requires shipping",
                                       "Fulfillment service",
                                       "Product image URL",
                                       "Image position",
                                       "Image alt text",
                                       "Variant image URL",
                                       "Gift card",
                                       "SEO title",
                                       "SEO description"};
constexpr std::size_t kShopifyColumnCount = std::size(kShopifyColumns);

std::size_t shopifyColumn(std::string_view name)
{
    for (std::size_t i = 0; i < kShopifyColumnCount; ++i)
        if (name == kShopifyColumns[i])
            return i;
    return kShopifyColumnCount;
}

const char* const kWooColumns[] = {"ID",
                                   "Type",
                                   "SKU",
                                   "Name",
                                   "Published",
                                   "Is featured?",
                                   "Visibility in catalog",
                                   "Short description",
                                   "Description",
                                   "Tax status",
                                   "In stock?",
                                   "Stock",
                                   "Backorders allowed?",
                                   "Sale price",
                                   "Regular price",
                                   "Categories",
                                   "Tags",
                                   "Images",
                                   "Parent",
                                   "Position",
                                   "Attribute 1 name",
                                   "Attribute 1 value(s)",
                                   "Attribute 1 visible",
                                   "Attribute 1 global",
                                   "Attribute 2 name",
                                   "Attribute 2 value(s)",
                                   "Attribute 2 visible",
                                   "Attribute 2 global",
                                   "Attribute 3 name",
                                   "Attribute 3 value(s)",
                                   "Attribute 3 visible",
                                   "Attribute 3 global"};
constexpr std::size_t kWooColumnCount = std::size(kWooColumns);

std::size_t wooColumn(std::string_view name)
{
    for (std::size_t i = 0; i < kWooColumnCount; ++i)
        if (name == kWooColumns[i])
            return i;
    return kWooColumnCount;
}

// A row whose fields are set by column name.
class Row
{
  public:
    Row(std::size_t (*column)(std::string_view), std::size_t count)
        : m_column(column), m_fields(count)
    {
    }
    void set(std::string_view name, std::string value)
    {
        const std::size_t i = m_column(name);
        if (i < m_fields.size())
            m_fields[i] = std::move(value);
    }
    std::string text() const { return csvRow(m_fields); }

  private:
    std::size_t (*m_column)(std::string_view);
    std::vector<std::string> m_fields;
};

// An attribute value of WooCommerce's list: its commas escaped, as the importer reads them.
std::string wooValue(std::string_view value)
{
    return runtime::TxtReplace(value, ",", "\\,");
}

} // namespace

std::string csvField(std::string_view text)
{
    const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote)
        return std::string(text);
    return "\"" + runtime::TxtReplace(text, "\"", "\"\"") + "\"";
}

std::string csvRow(const std::vector<std::string>& fields)
{
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            row += ',';
        row += csvField(fields[i]);
    }
    return row + "\r\n";
}

std::string pictureAddress(const ItemData& item, const Picture& picture,
                           const WriteOptions& options)
{
    if (options.imageBase.empty() || picture.file.empty())
        return picture.source;
    std::string base = options.imageBase;
    if (!base.ends_with('/'))
        base += '/';
    const std::string path = item.folder.empty() ? picture.file : item.folder + "/" + picture.file;
    return base + percentEncoded(path);
}

std::string shopDescription(const ItemData& item, const WriteOptions& options)
{
    std::string html = item.descriptionHtml;
    // A longer path first: one that begins with another would keep the other's rewrite.
    std::vector<const Picture*> pictures;
    for (const Picture& p : item.descriptionPictures)
        if (!p.file.empty())
            pictures.push_back(&p);
    std::stable_sort(pictures.begin(), pictures.end(), [](const Picture* a, const Picture* b) {
        return a->file.size() > b->file.size();
    });
    for (const Picture* p : pictures) {
        const std::string address = pictureAddress(item, *p, options);
        if (!address.empty())
            html = runtime::TxtReplace(html, "\"" + percentEncoded(p->file) + "\"",
                                       "\"" + address + "\"");
    }
    return html;
}

std::string jsonRecord(const ItemData& item, const WriteOptions& options)
{
    ordered_json r;
    r["source"] = item.sourceAddress;
    r["marketplace"] = item.marketplace;
    r["itemId"] = orNull(item.itemId);
    r["title"] = item.title;
    r["price"] = priceJson(item.price, item.priceHigh, options.rule);
    r["stock"] = item.stock ? ordered_json(*item.stock) : ordered_json(nullptr);
    r["parameters"] = ordered_json::array();
    for (const Parameter& p : item.parameters)
        r["parameters"].push_back({{"name", p.name}, {"value", p.value}});
    r["saleProperties"] = ordered_json::array();
    for (const SaleProperty& p : item.saleProperties) {
        ordered_json property;
        property["id"] = orNull(p.id);
        property["name"] = p.name;
        property["values"] = ordered_json::array();
        for (const SaleValue& v : p.values)
            property["values"].push_back(
                {{"id", v.id}, {"name", v.name}, {"picture", pictureJson(v.picture)}});
        r["saleProperties"].push_back(property);
    }
    r["skus"] = ordered_json::array();
    for (const Sku& s : item.skus) {
        ordered_json sku;
        sku["id"] = orNull(s.id);
        sku["values"] = s.values;
        sku["price"] = priceJson(s.price, "", options.rule);
        sku["stock"] = s.stock ? ordered_json(*s.stock) : ordered_json(nullptr);
        sku["picture"] = pictureJson(s.picture);
        r["skus"].push_back(sku);
    }
    r["gallery"] = ordered_json::array();
    for (const Picture& p : item.gallery)
        r["gallery"].push_back(pictureJson(p));
    ordered_json description;
    description["html"] = item.descriptionHtml;
    description["pictures"] = ordered_json::array();
    for (const Picture& p : item.descriptionPictures)
        description["pictures"].push_back(pictureJson(p));
    r["description"] = description;
    r["video"] = pictureJson(item.video);
    r["seller"] = {{"nick", orNull(item.seller)},
                   {"shopName", orNull(item.shopName)},
                   {"shopId", orNull(item.shopId)}};
    r["location"] = orNull(item.location);
    r["readAt"] = item.readAt;
    r["generation"] = item.generation;
    r["missing"] = item.missing;
    r["notes"] = item.notes;
    // Text the source did not hold as UTF-8 is kept with replacement characters, never refused.
    return r.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

std::string shopifyHeader()
{
    return csvRow(std::vector<std::string>(std::begin(kShopifyColumns), std::end(kShopifyColumns)));
}

std::string shopifyRows(const ItemData& item, const WriteOptions& options)
{
    const std::string handle = handleOf(item);
    const std::vector<const Sku*> variants = shopVariants(item);
    const std::size_t options3 = std::min(item.saleProperties.size(), kShopOptions);
    const std::size_t rows = std::max<std::size_t>({variants.size(), item.gallery.size(), 1});
    std::string out;
    for (std::size_t i = 0; i < rows; ++i) {
        Row row(shopifyColumn, kShopifyColumnCount);
        row.set("URL handle", handle);
        if (i == 0) {
            row.set("Title", item.title);
            row.set("Description", shopDescription(item, options));
            row.set("Vendor", !item.shopName.empty() ? item.shopName : item.seller);
            row.set("Tags", item.marketplace);
            // For the seller to review before it goes on sale.
            row.set("Published on online store", "FALSE");
            row.set("Status", "draft");
            row.set("Gift card", "FALSE");
            row.set("SEO title", item.title);
        }
        const bool variantRow = i < variants.size() || (i == 0 && variants.empty());
        if (variantRow) {
            const Sku* sku = i < variants.size() ? variants[i] : nullptr;
            if (sku == nullptr) {
                if (i == 0) {
                    row.set("Option1 name", "Title");
                    row.set("Option1 value", "Default Title");
                }
            } else {
                for (std::size_t k = 0; k < options3; ++k) {
                    const std::string n = std::to_string(k + 1);
                    if (i == 0)
                        row.set("Option" + n + " name", optionName(item, k));
                    row.set("Option" + n + " value", optionValue(*sku, k));
                }
            }
            const std::string price =
                sku != nullptr && !sku->price.empty() ? sku->price : item.price;
            const std::optional<std::int64_t> stock = sku != nullptr ? sku->stock : item.stock;
            row.set("SKU", sku != nullptr ? skuCode(item, *sku, i) : handle);
            row.set("Price", ruled(options, price));
            row.set("Cost per item", options.rule.cost(price));
            row.set("Charge tax", "TRUE");
            row.set("Inventory tracker", stock ? "shopify" : "");
            row.set("Inventory quantity", stockText(stock));
            row.set("Continue selling when out of stock", "DENY");
            row.set("Requires shipping", "TRUE");
            row.set("Fulfillment service", "manual");
            if (sku != nullptr)
                row.set("Variant image URL", pictureAddress(item, sku->picture, options));
        }
        if (i < item.gallery.size()) {
            row.set("Product image URL", pictureAddress(item, item.gallery[i], options));
            row.set("Image position", std::to_string(i + 1));
            row.set("Image alt text", item.title);
        }
        out += row.text();
    }
    return out;
}

std::string wooCommerceHeader()
{
    return csvRow(std::vector<std::string>(std::begin(kWooColumns), std::end(kWooColumns)));
}

std::string wooCommerceRows(const ItemData& item, const WriteOptions& options)
{
    const std::string parent = handleOf(item);
    const std::vector<const Sku*> variants = shopVariants(item);
    const std::size_t attributes = std::min(item.saleProperties.size(), kShopOptions);
    std::string images;
    for (const Picture& p : item.gallery) {
        const std::string address = pictureAddress(item, p, options);
        if (!address.empty())
            images += (images.empty() ? "" : ", ") + address;
    }

    Row product(wooColumn, kWooColumnCount);
    product.set("Type", variants.empty() ? "simple" : "variable");
    product.set("SKU", parent);
    product.set("Name", item.title);
    product.set("Published", "-1"); // a draft, for the seller to review
    product.set("Is featured?", "0");
    product.set("Visibility in catalog", "visible");
    product.set("Description", shopDescription(item, options));
    product.set("Tax status", "taxable");
    product.set("In stock?", "1");
    product.set("Backorders allowed?", "0");
    product.set("Tags", item.marketplace);
    product.set("Images", images);
    if (variants.empty()) {
        product.set("Regular price", ruled(options, item.price));
        product.set("Stock", stockText(item.stock));
    }
    for (std::size_t k = 0; k < attributes; ++k) {
        const std::string n = std::to_string(k + 1);
        std::string values;
        std::set<std::string> seen;
        for (const Sku* sku : variants) {
            const std::string v = optionValue(*sku, k);
            if (!v.empty() && seen.insert(v).second)
                values += (values.empty() ? "" : ", ") + wooValue(v);
        }
        product.set("Attribute " + n + " name", optionName(item, k));
        product.set("Attribute " + n + " value(s)", values);
        product.set("Attribute " + n + " visible", "1");
        product.set("Attribute " + n + " global", "0");
    }
    std::string out = product.text();

    for (std::size_t i = 0; i < variants.size(); ++i) {
        const Sku& sku = *variants[i];
        Row row(wooColumn, kWooColumnCount);
        row.set("Type", "variation");
        row.set("SKU", skuCode(item, sku, i));
        std::string name = item.title;
        for (std::size_t k = 0; k < attributes; ++k)
            if (!optionValue(sku, k).empty())
                name += (k == 0 ? " - " : ", ") + optionValue(sku, k);
        row.set("Name", name);
        row.set("Published", "1");
        row.set("Tax status", "taxable");
        row.set("In stock?", sku.stock && *sku.stock == 0 ? "0" : "1");
        row.set("Stock", stockText(sku.stock));
        row.set("Backorders allowed?", "0");
        row.set("Regular price", ruled(options, sku.price.empty() ? item.price : sku.price));
        row.set("Images", pictureAddress(item, sku.picture, options));
        row.set("Parent", parent);
        row.set("Position", std::to_string(i + 1));
        for (std::size_t k = 0; k < attributes; ++k) {
            const std::string n = std::to_string(k + 1);
            row.set("Attribute " + n + " name", optionName(item, k));
            row.set("Attribute " + n + " value(s)", wooValue(optionValue(sku, k)));
            row.set("Attribute " + n + " global", "0");
        }
        out += row.text();
    }
    return out;
}

void noteShopLimits(ItemData& item)
{
    if (item.saleProperties.size() <= kShopOptions)
        return;
    const auto& t = app::texts();
    const std::string separator = runtime::GbkToUtf8Lossy(t.exportNameSeparator);
    std::string left;
    for (std::size_t k = kShopOptions; k < item.saleProperties.size(); ++k)
        left += (left.empty() ? "" : separator) + item.saleProperties[k].name;
    item.notes.push_back(runtime::GbkToUtf8Lossy(t.exportShopOptions) + left);
}

} // namespace taotu::exports
