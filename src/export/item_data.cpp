#include "export/item_data.h"

#include <algorithm>
#include <charconv>
#include <map>

#include <nlohmann/json.hpp>

#include "app/text_catalogue.h"
#include "item/item_parsers.h"
#include "package/data_object_record.h"
#include "package/item_record.h"
#include "package/package_text.h"
#include "runtime/encoding.h"
#include "runtime/text.h"

namespace taotu::exports
{

using nlohmann::json;
using package::isPrice;
using package::priceValue;
using package::textOf;
using package::valuesAt;
using runtime::GbkText;

namespace
{

// ---- data objects

std::string firstText(const json& root, std::initializer_list<std::string> paths)
{
    for (const std::string& path : paths)
        for (const json* value : valuesAt(root, path))
            if (std::optional<std::string> text = textOf(value))
                return *text;
    return {};
}

std::string member(const json& object, std::string_view key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(std::string(key));
    return it == object.end() ? std::string() : textOf(&*it).value_or("");
}

std::optional<std::int64_t> countOf(std::string_view text)
{
    std::int64_t n = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, n);
    if (text.empty() || error != std::errc() || at != end || n < 0)
        return std::nullopt;
    return n;
}

std::string withoutBlanks(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// The lowest and highest of prices and price ranges ("2.30-20.52").
void priceRange(const std::vector<std::string>& texts, ItemData& item)
{
    std::optional<std::string> low;
    std::optional<std::string> high;
    for (const std::string& text : texts) {
        const std::size_t dash = text.find('-');
        for (std::string part :
             {text.substr(0, dash),
              dash == std::string::npos ? std::string() : text.substr(dash + 1)}) {
            part = withoutBlanks(part);
            if (!isPrice(part))
                continue;
            if (!low || priceValue(part) < priceValue(*low))
                low = part;
            if (!high || priceValue(part) > priceValue(*high))
                high = part;
        }
    }
    item.price = low.value_or("");
    item.priceHigh = high && low && priceValue(*high) > priceValue(*low) ? *high : "";
}

std::string absoluteAddress(std::string address)
{
    if (address.starts_with("//"))
        address = "https:" + address;
    if (!address.starts_with("https://") && !address.starts_with("http://"))
        return {};
    for (unsigned char c : address)
        if (item::breaksAddress(c))
            return {};
    return address;
}

void addGallery(ItemData& item, const std::string& address)
{
    const std::string absolute = absoluteAddress(address);
    if (absolute.empty())
        return;
    for (const Picture& p : item.gallery)
        if (p.source == absolute)
            return;
    item.gallery.push_back({absolute, ""});
}

std::string under(std::string_view root, std::string_view path)
{
    return std::string(root) + "." + std::string(path);
}

// Every SKU's picture: that of its first value with a swatch.
void skuPictures(ItemData& item, const std::vector<std::vector<const SaleValue*>>& skuValues)
{
    for (std::size_t i = 0; i < item.skus.size() && i < skuValues.size(); ++i)
        for (const SaleValue* value : skuValues[i])
            if (value != nullptr && !value->picture.source.empty()) {
                item.skus[i].picture = value->picture;
                break;
            }
}

// The prices an item's SKUs name and the stock they add up to: none when no SKU gives one.
struct SkuTotals {
    std::vector<std::string> prices;
    std::optional<std::int64_t> stock;
    void add(const Sku& sku)
    {
        if (!sku.price.empty())
            prices.push_back(sku.price);
        if (sku.stock)
            stock = stock.value_or(0) + *sku.stock;
    }
};

void readItemObject(const json& o, ItemData& item)
{
    item.title = firstText(o, {"item.title", "componentsVO.titleVO.title.title"});
    item.itemId = firstText(o, {"item.itemId"});
    item.seller = firstText(o, {"seller.sellerNick"});
    item.shopName = firstText(o, {"seller.shopName"});
    item.shopId = firstText(o, {"seller.shopId"});
    item.location =
        firstText(o, {"componentsVO.deliveryVO.deliveryFromAddr", "pcTrade.pcBuyParams.region"});
    for (std::string_view path : {"item.images[]", "componentsVO.headImageVO.images[]"}) {
        for (const json* v : valuesAt(o, path))
            addGallery(item, textOf(v).value_or(""));
        if (!item.gallery.empty())
            break;
    }

    std::map<std::string, const SaleValue*> byId;
    for (const json* prop : valuesAt(o, "skuBase.props[]")) {
        SaleProperty property;
        property.id = member(*prop, "pid");
        property.name = member(*prop, "name");
        for (const json* v : valuesAt(*prop, "values[]")) {
            SaleValue value;
            value.id = property.id + ":" + member(*v, "vid");
            value.name = member(*v, "name");
            value.picture.source = absoluteAddress(member(*v, "image"));
            property.values.push_back(std::move(value));
        }
        item.saleProperties.push_back(std::move(property));
    }
    for (const SaleProperty& p : item.saleProperties)
        for (const SaleValue& v : p.values)
            byId[v.id] = &v;

    const std::vector<const json*> info = valuesAt(o, "skuCore.sku2info");
    const json* table = info.empty() || !info.front()->is_object() ? nullptr : info.front();
    auto entry = [table](const std::string& id) -> const json* {
        if (table == nullptr || id.empty())
            return nullptr;
        const auto it = table->find(id);
        return it == table->end() ? nullptr : &*it;
    };
    SkuTotals totals;
    std::vector<std::vector<const SaleValue*>> skuValues;
    for (const json* s : valuesAt(o, "skuBase.skus[]")) {
        Sku sku;
        sku.id = member(*s, "skuId");
        std::vector<const SaleValue*> values(item.saleProperties.size(), nullptr);
        for (const GbkText& pair : runtime::TxtSplit(member(*s, "propPath"), ";")) {
            const auto it = byId.find(pair);
            if (it == byId.end())
                continue;
            for (std::size_t p = 0; p < item.saleProperties.size(); ++p)
                if (pair.starts_with(item.saleProperties[p].id + ":"))
                    values[p] = it->second;
        }
        for (const SaleValue* v : values)
            sku.values.push_back(v != nullptr ? v->name : std::string());
        if (const json* e = entry(sku.id)) {
            sku.price = withoutBlanks(firstText(*e, {"price.priceText"}));
            sku.stock = countOf(member(*e, "quantity"));
        }
        totals.add(sku);
        item.skus.push_back(std::move(sku));
        skuValues.push_back(std::move(values));
    }
    skuPictures(item, skuValues);
    if (const json* own = entry("0")) {
        if (totals.prices.empty())
            totals.prices.push_back(firstText(*own, {"price.priceText"}));
        if (!totals.stock)
            totals.stock = countOf(member(*own, "quantity"));
    }
    if (totals.prices.empty())
        totals.prices.push_back(firstText(o, {"componentsVO.priceVO.price.priceText"}));
    priceRange(totals.prices, item);
    if (totals.stock)
        item.stock = totals.stock;

    for (const json* p :
         valuesAt(o, "componentsVO.extensionInfoVO.infos.*[type=BASE_PROPS].items[]")) {
        std::string value;
        for (const json* piece : valuesAt(*p, "text[]"))
            if (std::optional<std::string> t = textOf(piece))
                value += (value.empty() ? "" : " ") + *t;
        if (!member(*p, "title").empty() && !value.empty())
            item.parameters.push_back({member(*p, "title"), value});
    }
    if (item.parameters.empty())
        for (const json* p : valuesAt(o, "plusViewVO.industryParamVO.basicParamList[]"))
            if (!member(*p, "propertyName").empty() && !member(*p, "valueName").empty())
                item.parameters.push_back({member(*p, "propertyName"), member(*p, "valueName")});
}

// 1688 joins a variant's values with an escaped ">".
std::vector<std::string> offerSpecValues(std::string specAttrs)
{
    std::vector<std::string> out;
    for (std::string_view sep : {"&gt;", ">"}) {
        if (specAttrs.find(sep) == std::string::npos)
            continue;
        for (const GbkText& part : runtime::TxtSplit(specAttrs, sep))
            out.push_back(part);
        return out;
    }
    out.push_back(specAttrs);
    return out;
}

void readOfferObject(const json& o, std::string_view model, std::string_view components,
                     ItemData& item)
{
    const std::string temp = under(model, "tempModel");
    item.title = firstText(o, {under(temp, "offerTitle"),
                               "data.*[componentType=@ali/tdmod-od-pc-offer-title].data.title",
                               "result.data.productTitle.fields.title"});
    item.itemId = firstText(o, {under(temp, "offerId"), "result.data.gallery.fields.offerId"});
    item.seller = firstText(o, {under(temp, "sellerLoginId")});
    item.shopName = firstText(o, {under(temp, "companyName")});
    item.location = firstText(o, {under(components, "location")});
    for (const std::string& path : {under(model, "images[].fullPathImageURI"),
                                    std::string("result.data.gallery.fields.offerImgList[]"),
                                    std::string("data.*.data.offerImgList[]")}) {
        for (const json* v : valuesAt(o, path))
            addGallery(item, textOf(v).value_or(""));
        if (!item.gallery.empty())
            break;
    }

    const std::string skuModel = under(model, "skuModel");
    for (const json* prop : valuesAt(o, under(skuModel, "skuProps[]"))) {
        SaleProperty property;
        property.id = member(*prop, "fid");
        property.name = member(*prop, "prop");
        for (const json* v : valuesAt(*prop, "value[]")) {
            SaleValue value;
            value.name = member(*v, "name");
            value.id = value.name;
            value.picture.source = absoluteAddress(member(*v, "imageUrl"));
            property.values.push_back(std::move(value));
        }
        item.saleProperties.push_back(std::move(property));
    }

    SkuTotals totals;
    std::vector<std::vector<const SaleValue*>> skuValues;
    for (const json* s : valuesAt(o, under(skuModel, "skuInfoMap.*"))) {
        Sku sku;
        sku.id = member(*s, "skuId");
        const std::vector<std::string> names = offerSpecValues(member(*s, "specAttrs"));
        std::vector<const SaleValue*> values(item.saleProperties.size(), nullptr);
        for (std::size_t p = 0; p < item.saleProperties.size(); ++p) {
            sku.values.push_back(p < names.size() ? names[p] : std::string());
            for (const SaleValue& v : item.saleProperties[p].values)
                if (p < names.size() && v.name == names[p])
                    values[p] = &v;
        }
        sku.price = withoutBlanks(member(*s, "price"));
        if (!isPrice(sku.price))
            sku.price = withoutBlanks(member(*s, "discountPrice"));
        if (!isPrice(sku.price))
            sku.price.clear();
        sku.stock = countOf(member(*s, "canBookCount"));
        totals.add(sku);
        item.skus.push_back(std::move(sku));
        skuValues.push_back(std::move(values));
    }
    skuPictures(item, skuValues);
    if (totals.prices.empty()) {
        totals.prices.push_back(firstText(o, {under(skuModel, "skuPriceScale")}));
        for (const json* step : valuesAt(o, under(components, "priceModel.currentPrices[]")))
            totals.prices.push_back(member(*step, "price"));
    }
    priceRange(totals.prices, item);
    if (!totals.stock)
        totals.stock =
            countOf(firstText(o, {under(model, "orderParamModel.orderParam.canBookedAmount")}));
    if (totals.stock)
        item.stock = totals.stock;

    for (const json* p : valuesAt(o, "data.*[componentType=@ali/tdmod-od-pc-attribute-new].data[]"))
        if (!member(*p, "name").empty() && !member(*p, "value").empty())
            item.parameters.push_back({member(*p, "name"), member(*p, "value")});
}

// ---- pages

bool holds(std::string_view t, std::string_view marker)
{
    return runtime::TxtFind(t, marker) >= 1;
}

std::string utf8(std::string_view gbk)
{
    return runtime::GbkToUtf8Lossy(gbk);
}

// A piece of markup without its tags and entities of blanks, trimmed.
GbkText plainText(std::string_view markup)
{
    GbkText out;
    bool inTag = false;
    for (char c : markup) {
        if (c == '<')
            inTag = true;
        else if (c == '>')
            inTag = false;
        else if (!inTag)
            out += c;
    }
    return runtime::TxtTrim(runtime::TxtReplace(out, "&nbsp;", " "));
}

// The sale properties of a page: each "<li data-value=\"pid:vid\"" under the nearest "<dt>"
// before it, the name from its title or its <span>, its swatch from its background.
void readPageProperties(std::string_view page, ItemData& item,
                        std::map<std::string, std::pair<std::size_t, std::size_t>>& where)
{
    static constexpr std::string_view kValue = "<li data-value=\"";
    std::size_t at = page.find(kValue);
    while (at != std::string_view::npos) {
        const std::size_t start = at + kValue.size();
        const std::size_t next = page.find(kValue, start);
        const std::string_view rest = page.substr(
            start, next == std::string_view::npos ? std::string_view::npos : next - start);
        const std::size_t end = rest.find("</li>");
        const std::string_view element = rest.substr(0, end);
        at = next;
        const std::size_t quote = element.find('"');
        if (quote == 0 || quote == std::string_view::npos)
            continue;
        const std::string id = utf8(element.substr(0, quote));
        // A sale-property value is "pid:vid"; other lists of the page use data-value too.
        const std::size_t colon = id.find(':');
        if (colon == 0 || colon == std::string::npos || colon + 1 == id.size())
            continue;
        const std::string pid = id.substr(0, colon);
        const std::size_t tagEnd = element.find('>');
        const std::string_view tag = element.substr(0, tagEnd);
        GbkText name = runtime::TextBetween(tag, "title=\"", "\"").value_or("");
        if (name.empty())
            name = runtime::TextBetween(element, "<span>", "</span>").value_or("");
        SaleValue value;
        value.id = id;
        value.name = utf8(plainText(name));
        if (std::optional<GbkText> url = runtime::TextBetween(element, "background:url(", "\"")) {
            GbkText full = item::fullSizePictureAddress(*url);
            value.picture.source = absoluteAddress(full);
        }
        auto property = std::find_if(item.saleProperties.begin(), item.saleProperties.end(),
                                     [&](const SaleProperty& p) { return p.id == pid; });
        if (property == item.saleProperties.end()) {
            SaleProperty p;
            p.id = pid;
            const std::size_t dt = page.rfind("<dt", start);
            if (dt != std::string_view::npos) {
                const std::size_t open = page.find('>', dt);
                const std::size_t close = page.find("</dt>", dt);
                // The title of this list: no value of another list stands between them.
                if (open != std::string_view::npos && close != std::string_view::npos &&
                    open < close && close < start &&
                    page.find(kValue, close) + kValue.size() == start)
                    p.name = utf8(plainText(page.substr(open + 1, close - open - 1)));
            }
            // Pages without the list's title name it on the list itself.
            const std::size_t list = page.rfind("<ul", start);
            if (p.name.empty() && list != std::string_view::npos)
                if (std::optional<GbkText> named = runtime::TextBetween(
                        page.substr(list, start - list), "data-property=\"", "\""))
                    p.name = utf8(plainText(*named));
            item.saleProperties.push_back(std::move(p));
            property = item.saleProperties.end() - 1;
        }
        where[id] = {static_cast<std::size_t>(property - item.saleProperties.begin()),
                     property->values.size()};
        property->values.push_back(std::move(value));
    }
}

// The page's skuMap as the package reads it: ";pid:vid;pid:vid;" keys with price and stock.
void readPageSkus(std::string_view page, ItemData& item,
                  const std::map<std::string, std::pair<std::size_t, std::size_t>>& where)
{
    if (!holds(page, "skuMap"))
        return;
    GbkText block = runtime::TextBetween(page, "skuMap", "http://").value_or("");
    for (std::string_view removed : {" ", "\r\n", ";Hub"})
        block = runtime::TxtReplace(block, removed, "");
    const runtime::TextList pieces = runtime::TxtSplit(block, "\";");
    SkuTotals totals;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const GbkText& piece = pieces[i];
        const std::size_t keyEnd = piece.find(";\"");
        if (piece.empty() || keyEnd == std::string::npos)
            continue;
        Sku sku;
        std::vector<const SaleValue*> values(item.saleProperties.size(), nullptr);
        for (const GbkText& pair : runtime::TxtSplit(piece.substr(0, keyEnd), ";")) {
            const auto it = where.find(utf8(pair));
            if (it != where.end())
                values[it->second.first] =
                    &item.saleProperties[it->second.first].values[it->second.second];
        }
        for (const SaleValue* v : values)
            sku.values.push_back(v != nullptr ? v->name : std::string());
        sku.price = utf8(runtime::TextBetween(piece, "price\":\"", "\"").value_or(""));
        const GbkText stockText = runtime::TxtReplace(
            runtime::TextBetween(piece, "stock\":", "}").value_or(""), "\"", "");
        sku.stock = countOf(stockText.substr(0, stockText.find(',')));
        sku.id = utf8(runtime::TextBetween(piece, "skuId\":\"", "\"").value_or(""));
        totals.add(sku);
        item.skus.push_back(std::move(sku));
        for (const SaleValue* v : values)
            if (v != nullptr && !v->picture.source.empty()) {
                item.skus.back().picture = v->picture;
                break;
            }
    }
    if (!totals.prices.empty()) {
        const std::string own = item.price;
        totals.prices.push_back(own);
        priceRange(totals.prices, item);
    }
    if (totals.stock)
        item.stock = totals.stock;
}

// The attribute list of a page: "<li …>name:&nbsp;value</li>" items.
void readPageParameters(std::string_view page, ItemData& item)
{
    const std::optional<GbkText> list = runtime::TextBetween(page, "attributes-list", "</ul>");
    if (!list)
        return;
    const runtime::TextList items = runtime::TxtSplit(*list, "<li");
    for (std::size_t i = 1; i < items.size(); ++i) {
        const std::size_t open = items[i].find('>');
        if (open == std::string::npos)
            continue;
        const std::string text = utf8(plainText(items[i].substr(open + 1)));
        std::size_t colon = text.find(':');
        std::size_t width = 1;
        if (const std::size_t wide = text.find("\xEF\xBC\x9A"); wide < colon) { // "："
            colon = wide;
            width = 3;
        }
        if (colon == std::string::npos || colon == 0)
            continue;
        std::string value = text.substr(colon + width);
        value.erase(0, value.find_first_not_of(' '));
        if (!value.empty())
            item.parameters.push_back({text.substr(0, colon), value});
    }
}

std::string numericEntitiesDecoded(const std::string& text)
{
    return text.find("&#") == std::string::npos
               ? text
               : utf8(package::DecodeNumericEntities(runtime::Utf8ToGbkReplacing(text).text));
}

} // namespace

ItemData itemDataFromObject(std::string_view objectJson, std::string_view offerModel,
                            std::string_view offerComponents)
{
    ItemData item;
    json object = json::parse(objectJson, nullptr, false);
    if (object.is_discarded()) {
        item.missing.push_back(utf8(app::texts().noteObjectUnparsable));
        return item;
    }
    if (!offerModel.empty())
        readOfferObject(object, offerModel, offerComponents, item);
    else
        readItemObject(object, item);
    return item;
}

ItemData itemDataFromPage(std::string_view pageText, std::string_view address)
{
    ItemData item;
    if (std::optional<GbkText> raw = item::rawTitle(pageText))
        item.title = utf8(item::cleanTitle(*raw));
    // What the page writes where its price stands may be markup; the SKU table's prices then
    // give the item's.
    const GbkText price = runtime::TxtTrim(package::priceOf(pageText));
    item.price = isPrice(price) && price != "0" ? utf8(price) : std::string();
    if (std::optional<GbkText> location = package::locationOf(pageText, ""))
        item.location = utf8(*location);
    item.seller = utf8(package::sellerNickOf(pageText, address));
    if (std::optional<GbkText> shop = runtime::TextBetween(pageText, "shopId=", ";"))
        if (countOf(*shop))
            item.shopId = *shop;
    for (const package::PackagePicture& p : package::mainPicturesOf(pageText).pictures)
        addGallery(item, p.address);
    std::map<std::string, std::pair<std::size_t, std::size_t>> where;
    readPageProperties(pageText, item, where);
    readPageSkus(pageText, item, where);
    readPageParameters(pageText, item);
    for (Parameter& p : item.parameters)
        p.value = numericEntitiesDecoded(p.value);
    return item;
}

void finishItemData(ItemData& item)
{
    const auto& t = app::texts();
    const struct {
        const runtime::GbkText& text;
        bool absent;
    } checks[] = {
        {t.exportNoTitle, item.title.empty()},
        {t.exportNoItemId, item.itemId.empty()},
        {t.exportNoPrice, item.price.empty()},
        {t.exportNoStock, !item.stock.has_value()},
        {t.exportNoGallery, item.gallery.empty()},
        {t.exportNoDescription, item.descriptionHtml.empty()},
        {t.exportNoSeller, item.seller.empty()},
        {t.exportNoLocation, item.location.empty()},
    };
    for (const auto& check : checks)
        if (check.absent)
            item.missing.push_back(utf8(check.text));
}

std::string relativeDescription(std::string_view html, std::string_view itemFolderUrl)
{
    if (itemFolderUrl.empty())
        return std::string(html);
    return runtime::TxtReplace(html, itemFolderUrl, "");
}

} // namespace taotu::exports
