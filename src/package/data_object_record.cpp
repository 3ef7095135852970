#include "package/data_object_record.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "app/settings.h"
#include "app/text_catalogue.h"
#include "package/package_text.h"
#include "runtime/digest.h"
#include "runtime/encoding.h"
#include "sites/object_path.h"
#include "sites/sites.h"

namespace taotu::package
{

using nlohmann::json;
using namespace runtime;

// ---- paths (see sites/object_path.h)

std::vector<const json*> valuesAt(const json& root, std::string_view path)
{
    return sites::objectValuesAt(root, path);
}

// A text as the object writes it: a non-empty string, or a number (prices and counts come as
// either, depending on the page generation).
std::optional<std::string> textOf(const json* value)
{
    if (value == nullptr)
        return std::nullopt;
    if (value->is_string()) {
        const std::string& text = value->get_ref<const std::string&>();
        if (text.empty())
            return std::nullopt;
        return text;
    }
    // The unsigned test has to come first, since the library's integer test is also true for
    // unsigned numbers and would send large ones through the signed type.
    if (value->is_number_unsigned())
        return std::to_string(value->get<std::uint64_t>());
    if (value->is_number_integer())
        return std::to_string(value->get<std::int64_t>());
    // dump writes the short form of a float, so 12.5 becomes "12.5". Booleans, null, objects and
    // arrays fall through to absent.
    if (value->is_number_float())
        return value->dump();
    return std::nullopt;
}

namespace
{

// Paths are tried in the order given, and within a path the first value that has a text wins, so
// an empty string or a null does not hide a later candidate.
std::optional<std::string> firstText(const json& root,
                                     std::initializer_list<std::string_view> paths)
{
    for (std::string_view path : paths)
        for (const json* value : valuesAt(root, path))
            if (std::optional<std::string> text = textOf(value))
                return text;
    return std::nullopt;
}

// Names, places and addresses are texts; a number or a list in their place is a broken object.
std::optional<std::string> firstString(const json& root,
                                       std::initializer_list<std::string_view> paths)
{
    // Unlike firstText this skips numbers and goes on looking, so a number under the first path
    // still lets a later path supply the string.
    for (std::string_view path : paths)
        for (const json* value : valuesAt(root, path))
            if (value->is_string() && !value->get_ref<const std::string&>().empty())
                return value->get<std::string>();
    return std::nullopt;
}

// Accepts any kind of node, so callers can pass array elements without checking them; what is no
// object simply has no members.
std::optional<std::string> memberText(const json& object, std::string_view key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(std::string(key));
    return it == object.end() ? std::nullopt : textOf(&*it);
}

// A whole count of pieces, never negative; absent for what is no count.
std::optional<std::int64_t> countOf(const std::optional<std::string>& text)
{
    // The whole text must be digits: "12" gives 12, while "12 pcs", "+5", an empty text and a
    // number too large for 64 bits all give absent. A minus sign parses but is refused by the n <
    // 0 test.
    if (!text)
        return std::nullopt;
    std::int64_t n = 0;
    const char* end = text->data() + text->size();
    const auto [at, error] = std::from_chars(text->data(), end, n);
    if (error != std::errc() || at != end || n < 0)
        return std::nullopt;
    return n;
}

} // namespace

// A price: digits with at most one decimal point, as the seller tool takes it.
bool isPrice(std::string_view text)
{
    // Accepts "12", "12.00" and also "12."; refuses ".5", "1.2.3" and anything with a sign, space
    // or currency mark. The length limit bounds what can reach the price fields.
    if (text.empty() || text.size() > 20 || text.front() == '.')
        return false;
    int points = 0;
    for (char c : text) {
        if (c == '.')
            ++points;
        else if (c < '0' || c > '9')
            return false;
    }
    return points <= 1;
}

// Used for comparing only. The text should have passed isPrice; one that does not parse counts as
// 0.
double priceValue(std::string_view price)
{
    double value = 0;
    std::from_chars(price.data(), price.data() + price.size(), value);
    return value;
}

namespace
{

// The lower end of "12.00-25.00" or "12.00 - 25.00"; the text itself when it is one price.
std::optional<std::string> lowerEnd(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    // When there is no hyphen, find gives npos and substr keeps the whole text. "12.00 - 25.00" is
    // cut to "12.00 ", loses its space and passes as "12.00"; "-5" leaves an empty text and is
    // refused.
    std::string low = text->substr(0, text->find('-'));
    low.erase(std::remove(low.begin(), low.end(), ' '), low.end());
    return isPrice(low) ? std::optional<std::string>(low) : std::nullopt;
}

// Any hyphen counts as a range, and an absent text is none.
bool isRange(const std::optional<std::string>& text)
{
    return text && text->find('-') != std::string::npos;
}

// Compares as numbers, since as text "25.00" would sort before "9.90". The winner is returned
// exactly as it was written, the first one wins a tie, and entries that are no plain price, ranges
// included, are passed over.
std::optional<std::string> lowest(const std::vector<std::string>& prices)
{
    std::optional<std::string> best;
    for (const std::string& price : prices)
        if (isPrice(price) && (!best || priceValue(price) < priceValue(*best)))
            best = price;
    return best;
}

// Meant for text where a lossy conversion is acceptable; htmlText instead keeps characters GBK
// lacks as numeric references.
GbkText gbkOf(std::string_view utf8)
{
    return Utf8ToGbkReplacing(utf8).text;
}

using sites::objectAddress;

// ---- UTF-8 characters

// The UTF-8 characters of a text, each as its bytes; a byte that starts no character is one.
std::vector<std::string_view> utf8Characters(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = std::max<std::size_t>(Utf8SequenceLength(text.substr(at)), 1);
        out.push_back(text.substr(at, length));
        at += length;
    }
    return out;
}

// Joins the characters from index from up to but not including to; an end past the last character
// is harmless, so short texts need no check by the caller.
std::string joined(const std::vector<std::string_view>& characters, std::size_t from,
                   std::size_t to)
{
    std::string out;
    for (std::size_t i = from; i < to && i < characters.size(); ++i)
        out += characters[i];
    return out;
}

// ---- the generations

struct Generation {
    // An offer priced by the quantity bought, whose own model and page components the sites
    // table locates; otherwise an item whose variants carry their own prices.
    bool offer = false;
    // Both are paths into the object, put before relative paths by under. They are views, so the
    // sites table's text must outlive every Generation made from it.
    std::string_view model;
    std::string_view components;
};

// A name that is unknown, or whose row has no offer model, gives the default Generation, and the
// item paths are then used.
Generation generationOf(std::string_view name)
{
    for (const sites::TaggedDataObjectRow& tagged : sites::dataObjectRows())
        if (tagged.row->name == name && !tagged.row->offerModel.empty())
            return {true, tagged.row->offerModel, tagged.row->offerComponents};
    return {};
}

std::string under(std::string_view root, std::string_view path)
{
    return std::string(root) + "." + std::string(path);
}

// One choice of one sale property, such as a single colour, in the same shape for both kinds of
// page so that readSaleProperties need not tell them apart.
struct SaleValue {
    std::string text;  // "pid:vid", the value's key in the SKU table
    std::string name;  // UTF-8
    std::string image; // absolute address, empty when none
};

// One line of the item's parameter list. Whether ids is filled decides where it ends up: in the
// category properties or in the table put before the description.
struct Parameter {
    std::string name;  // UTF-8
    std::string value; // UTF-8
    std::string ids;   // "pid:vid" when the object gives them
};

// Reads one object into one record. It keeps references to the object and the input, so both must
// outlive it, and read may be called once only because it moves the record out.
class Reader
{
  public:
    Reader(const json& object, const ObjectRecordInput& input)
        : m_object(object), m_input(input), m_generation(generationOf(input.generation))
    {
    }

    ObjectRecord read();

  private:
    // An offer priced by the quantity bought: its object says so, or its address is on a site of
    // wholesale offers.
    bool offerItem() const
    {
        // Wider than m_generation.offer, which only says which paths to read. An object of the
        // ordinary form whose address lies on an offer site is read by the item paths, yet still
        // gets no SKU table and no input values.
        if (m_generation.offer)
            return true;
        const sites::Site* site = sites::siteOfAddress(m_input.address);
        return site != nullptr && site->offerPages;
    }
    void note(std::string_view text)
    {
        m_out.notes.push_back(TxtJoin(app::texts().packageNote, text));
    }
    void readTitle();
    void readShopAndLocation();
    void readPrice();
    void readQuantity();
    std::vector<SaleValue> saleValues();
    void readSaleProperties();
    void readGallery();
    void readSkuTable();
    std::vector<Parameter> parameters();
    void readParametersAndDescription();

    const json& m_object;
    const ObjectRecordInput& m_input;
    Generation m_generation;
    ObjectRecord m_out;
    // Refers to this reader's own m_out, so m_out has to be declared before it, and a copied
    // Reader would still write to the fields of the original.
    RecordFields& m_f = m_out.fields;
    // Counts property and gallery pictures together; read needs the total for the status list
    // after both steps are done.
    int m_pictureCount = 0;
    int m_propertyPictures = 0;
    // Entries for the sale-property pictures, held back so that read can put them after the
    // gallery's entries in the pictures field.
    GbkText m_propertyEntries;
    // Kept apart from outerId, which may be reset later while the model value is still wanted for
    // the input values.
    GbkText m_modelValue;
};

ObjectRecord Reader::read()
{
    m_f.listTime = GbkText(m_input.listTime);
    m_f.modifiedTime = GbkText(m_input.modifiedTime);
    readTitle();
    readShopAndLocation();
    readPrice();
    readQuantity();
    readSaleProperties();
    readGallery();
    readSkuTable();
    readParametersAndDescription();
    m_f.pictureStatus = PictureStatusList(m_pictureCount, m_propertyPictures > 0 ? 2 : 1);
    m_f.pictures = TxtJoin(m_f.pictures, m_propertyEntries);

    const std::string model = m_generation.offer ? under(m_generation.model, "tempModel") : "";
    m_f.itemId = GbkText(m_input.itemId);
    if (m_f.itemId.empty()) {
        const std::optional<std::int64_t> id =
            countOf(m_generation.offer ? firstText(m_object, {under(model, "offerId")})
                                       : firstText(m_object, {"item.itemId"}));
        if (id)
            m_f.itemId = std::to_string(*id);
    }
    const std::optional<std::string> nick =
        m_generation.offer ? firstString(m_object, {under(model, "sellerLoginId")})
                           : firstString(m_object, {"seller.sellerNick"});
    if (nick)
        m_f.sellerNick = gbkOf(*nick);
    else
        note(app::texts().noteNoSellerNick);
    return std::move(m_out);
}

void Reader::readTitle()
{
    const std::optional<std::string> title =
        m_generation.offer
            ? firstString(m_object,
                          {under(m_generation.model, "tempModel.offerTitle"),
                           "data.*[componentType=@ali/tdmod-od-pc-offer-title].data.title",
                           "result.data.productTitle.fields.title",
                           "result.data.gallery.fields.subject"})
            : firstString(m_object, {"item.title", "componentsVO.titleVO.title.title"});
    if (!title) {
        note(app::texts().noteNoTitle);
        return;
    }
    // A double quote at a title's end would run into the field's closing quote, which the
    // format shrinks; the full-width mark says the same and cannot.
    const GbkText whole = TxtReplace(gbkOf(*title), "\"", gbkOf("\xEF\xBC\x82"));
    m_f.title = cutGbk(whole, kTitleColumnBytes);
    if (m_f.title.size() < whole.size())
        note(TxtJoin(app::texts().noteTitleCutBefore, std::to_string(kTitleColumnBytes),
                     app::texts().noteTitleCutAfter, whole));
}

void Reader::readShopAndLocation()
{
    std::optional<std::string> location;
    if (m_generation.offer) {
        location = firstString(m_object, {under(m_generation.components, "location")});
    } else {
        // The shop's number goes where the pages give theirs; the category column then says 0
        // unless the object names the item's own category.
        if (std::optional<std::int64_t> shop = countOf(firstText(m_object, {"seller.shopId"})))
            m_f.shop = std::to_string(*shop);
        if (std::optional<std::int64_t> category =
                countOf(firstText(m_object, {"item.categoryId", "item.cid"})))
            m_f.category = std::to_string(*category);
        location = firstString(
            m_object, {"componentsVO.deliveryVO.deliveryFromAddr", "pcTrade.pcBuyParams.region"});
    }
    if (location)
        m_f.location = locationParts(*location);
    if (!m_f.location)
        note(app::texts().noteNoLocation);
}

void Reader::readPrice()
{
    std::optional<std::string> price;
    if (m_generation.offer) {
        // The price of one piece: the price that starts at one, else the first of the ladder;
        // An offer's prices depend on the quantity bought.
        const std::string ladder = under(m_generation.components, "priceModel.currentPrices[]");
        for (const json* step : valuesAt(m_object, ladder))
            if (countOf(memberText(*step, "beginAmount")) == 1 && !price)
                price = lowerEnd(memberText(*step, "price"));
        if (!price)
            price = lowerEnd(firstText(m_object, {under(ladder, "price")}));
        if (!price) {
            std::vector<std::string> prices;
            for (const json* sku :
                 valuesAt(m_object, under(m_generation.model, "skuModel.skuInfoMap.*"))) {
                std::optional<std::string> p = memberText(*sku, "discountPrice");
                if (!p)
                    p = memberText(*sku, "price");
                if (p)
                    prices.push_back(*p);
            }
            price = lowest(prices);
        }
        if (!price)
            price = lowerEnd(
                firstText(m_object, {under(m_generation.model, "skuModel.skuPriceScale")}));
    } else {
        const std::optional<std::string> own =
            firstText(m_object, {"componentsVO.priceVO.price.priceText"});
        if (own && !isRange(own))
            price = lowerEnd(own);
        if (!price) {
            // An item that shows a range is sold at its lowest variant's price.
            std::vector<std::string> prices;
            for (const json* sku : valuesAt(m_object, "skuBase.skus[]"))
                if (std::optional<std::string> id = memberText(*sku, "skuId"))
                    for (const json* p : valuesAt(m_object, "skuCore.sku2info"))
                        if (p->is_object() && p->contains(*id))
                            if (std::optional<std::string> t =
                                    firstText((*p)[*id], {"price.priceText"}))
                                prices.push_back(*t);
            price = lowest(prices);
        }
        if (!price)
            price = lowerEnd(own);
        if (!price)
            price = lowerEnd(firstText(m_object, {"skuCore.sku2info.0.price.priceText"}));
    }
    if (price)
        m_f.price = *price;
    else
        note(app::texts().noteNoPrice);
}

void Reader::readQuantity()
{
    std::int64_t sum = 0;
    bool given = false;
    auto add = [&](const std::optional<std::string>& text) {
        if (std::optional<std::int64_t> n = countOf(text)) {
            sum += std::min<std::int64_t>(*n, 100000000);
            given = true;
        }
    };
    if (m_generation.offer) {
        for (const json* sku :
             valuesAt(m_object, under(m_generation.model, "skuModel.skuInfoMap.*")))
            add(memberText(*sku, "canBookCount"));
        if (!given)
            add(firstText(m_object, {under(m_generation.model,
                                           "orderParamModel.orderParam.canBookedAmount")}));
    } else {
        const std::vector<const json*> info = valuesAt(m_object, "skuCore.sku2info");
        const json* table = info.empty() || !info.front()->is_object() ? nullptr : info.front();
        for (const json* sku : valuesAt(m_object, "skuBase.skus[]"))
            if (std::optional<std::string> id = memberText(*sku, "skuId"))
                if (table != nullptr && table->contains(*id))
                    add(memberText((*table)[*id], "quantity"));
        // Without variants the item's own entry holds its stock.
        if (!given && table != nullptr && table->contains("0"))
            add(memberText((*table)["0"], "quantity"));
    }
    if (given)
        m_f.quantity = std::to_string(sum);
    else
        note(app::texts().noteNoStock);
}

std::vector<SaleValue> Reader::saleValues()
{
    std::vector<SaleValue> values;
    if (m_generation.offer) {
        // An offer names its variants without the marketplace's ids; each gets the negative
        // placeholder the seller tool takes for a value of the seller's own.
        int p = 0;
        for (const json* prop :
             valuesAt(m_object, under(m_generation.model, "skuModel.skuProps[]"))) {
            ++p;
            int v = 0;
            for (const json* value : valuesAt(*prop, "value[]")) {
                ++v;
                SaleValue sale;
                sale.text = "-" + std::to_string(p) + ":-" + std::to_string(1000 + v);
                sale.name = memberText(*value, "name").value_or("");
                sale.image =
                    objectAddress(memberText(*value, "imageUrl").value_or("")).value_or("");
                values.push_back(std::move(sale));
            }
        }
        return values;
    }
    for (const json* prop : valuesAt(m_object, "skuBase.props[]")) {
        const std::optional<std::string> pid = memberText(*prop, "pid");
        for (const json* value : valuesAt(*prop, "values[]")) {
            const std::optional<std::string> vid = memberText(*value, "vid");
            if (!pid || !vid) {
                note(app::texts().noteValueWithoutIds);
                continue;
            }
            SaleValue sale;
            sale.text = *pid + ":" + *vid;
            sale.name = memberText(*value, "name").value_or("");
            sale.image = objectAddress(memberText(*value, "image").value_or("")).value_or("");
            values.push_back(std::move(sale));
        }
    }
    return values;
}

void Reader::readSaleProperties()
{
    // Without sale values cateProps is left unset, which the parameter step allows for.
    const std::vector<SaleValue> values = saleValues();
    if (values.empty())
        return;
    GbkText cateProps;
    for (const SaleValue& value : values) {
        // Quotes are dropped from keys and names here, while the title widens them. Prepending
        // turns the values "1:2" and "1:3" into "1:3;1:2;".
        const GbkText text = TxtReplace(gbkOf(value.text), "\"", "");
        // As the pages give them: the last value first.
        cateProps = TxtJoin(text, ";", cateProps);
        const GbkText name = TxtReplace(gbkOf(value.name), "\"", "");
        if (!name.empty())
            m_f.propAlias = TxtJoin(text, ":", name, ";", m_f.propAlias);
        // A value without a picture has already been put into cateProps and the alias list; only
        // the picture entry is skipped.
        if (value.image.empty())
            continue;
        // The file name comes from a digest of the address's last part, and the same name goes
        // into both the picture list and the field entry, so the two must be changed together.
        const GbkText packageName = TxtUpper(Md5Hex(lastAddressPart(value.image)));
        m_out.pictures.push_back({GbkText(value.image), TxtJoin(packageName, ".tbi")});
        m_propertyEntries = TxtJoin(packageName, ":2:0:", text, "|;", m_propertyEntries);
        ++m_pictureCount;
        ++m_propertyPictures;
    }
    m_f.cateProps = cateProps;
}

void Reader::readGallery()
{
    std::vector<std::string> gallery;
    static const std::vector<std::string_view> kOffer = {
        "globalData.images[].fullPathImageURI", "result.data.gallery.fields.offerImgList[]",
        "data.*.data.offerImgList[]"};
    static const std::vector<std::string_view> kItem = {"item.images[]",
                                                        "componentsVO.headImageVO.images[]"};
    const std::vector<std::string_view>& paths = m_generation.offer ? kOffer : kItem;
    for (std::string_view path : paths) {
        for (const json* value : valuesAt(m_object, path))
            if (std::optional<std::string> address = objectAddress(textOf(value).value_or("")))
                if (std::find(gallery.begin(), gallery.end(), *address) == gallery.end())
                    gallery.push_back(*address);
        if (!gallery.empty())
            break;
    }
    if (gallery.empty())
        note(app::texts().noteNoGallery);
    std::vector<PackagePicture> main;
    int position = 0;
    for (const std::string& address : gallery) {
        const GbkText packageName = Md5Hex(lastAddressPart(address));
        main.push_back({GbkText(address), TxtJoin(packageName, ".tbi")});
        m_f.pictures = TxtJoin(m_f.pictures, packageName, ":1:", IntToTxt(position), ":|;");
        ++position;
        ++m_pictureCount;
    }
    m_out.pictures.insert(m_out.pictures.end(), main.begin(), main.end());
}

void Reader::readSkuTable()
{
    // An offer's prices depend on the quantity bought, which the table cannot say.
    if (offerItem())
        return;
    const std::vector<const json*> info = valuesAt(m_object, "skuCore.sku2info");
    const json* table = info.empty() || !info.front()->is_object() ? nullptr : info.front();
    for (const json* sku : valuesAt(m_object, "skuBase.skus[]")) {
        const std::optional<std::string> id = memberText(*sku, "skuId");
        const std::optional<std::string> path = memberText(*sku, "propPath");
        if (!id || !path || table == nullptr || !table->contains(*id)) {
            note(app::texts().noteVariantIncomplete);
            continue;
        }
        const json& entry = (*table)[*id];
        const std::optional<std::string> price = lowerEnd(firstText(entry, {"price.priceText"}));
        const std::optional<std::int64_t> stock = countOf(memberText(entry, "quantity"));
        if (!price || !stock) {
            note(app::texts().noteVariantNoPriceOrStock);
            continue;
        }
        m_f.skuProps = TxtJoin(*price, ":", std::to_string(*stock),
                               "::", TxtReplace(gbkOf(*path), "\"", ""), ";", m_f.skuProps);
    }
}

std::vector<Parameter> Reader::parameters()
{
    std::vector<Parameter> out;
    auto add = [&out](std::optional<std::string> name, std::optional<std::string> value,
                      const json& item) {
        if (!name || !value)
            return;
        Parameter p{*name, *value, ""};
        // The ids are used only when both are whole numbers; otherwise ids stays empty and the
        // parameter is shown in the description's table.
        const std::optional<std::int64_t> pid = countOf(memberText(item, "pid"));
        const std::optional<std::int64_t> vid = countOf(memberText(item, "vid"));
        if (pid && vid)
            p.ids = std::to_string(*pid) + ":" + std::to_string(*vid);
        out.push_back(std::move(p));
    };
    if (m_generation.offer) {
        for (const json* item :
             valuesAt(m_object, "data.*[componentType=@ali/tdmod-od-pc-attribute-new].data[]"))
            add(memberText(*item, "name"), memberText(*item, "value"), *item);
        return out;
    }
    for (const json* item :
         valuesAt(m_object, "componentsVO.extensionInfoVO.infos.*[type=BASE_PROPS].items[]")) {
        std::optional<std::string> value;
        // A parameter may hold several pieces of text, which are joined by spaces: "Cotton" and
        // "Linen" become "Cotton Linen". With no piece the value stays absent and add drops the
        // parameter.
        for (const json* piece : valuesAt(*item, "text[]"))
            if (std::optional<std::string> t = textOf(piece))
                value = value ? *value + " " + *t : *t;
        add(memberText(*item, "title"), value, *item);
    }
    // Read only when the first form gave nothing, so a page carrying both forms does not list its
    // parameters twice. Here both lists are taken, one after the other.
    if (out.empty())
        for (std::string_view list : {"plusViewVO.industryParamVO.basicParamList[]",
                                      "plusViewVO.industryParamVO.enhanceParamList[]"})
            for (const json* item : valuesAt(m_object, list))
                add(memberText(*item, "propertyName"), memberText(*item, "valueName"), *item);
    return out;
}

void Reader::readParametersAndDescription()
{
    const auto& t = app::texts();
    GbkText table;
    for (const Parameter& p : parameters()) {
        const GbkText name = gbkOf(p.name);
        const GbkText value = gbkOf(p.value);
        if (name == t.brandName && m_f.inputValues.empty())
            m_f.inputValues = value;
        if (name == t.modelName && m_f.outerId == " ") {
            m_f.outerId = value;
            m_modelValue = value;
        }
        if (!p.ids.empty()) {
            m_f.cateProps = TxtJoin(m_f.cateProps.value_or(""), p.ids, ";");
            continue;
        }
        table = TxtJoin(table, "<tr><th>", htmlText(p.name), "</th><td>", htmlText(p.value),
                        "</td></tr>");
    }
    if (!m_modelValue.empty())
        m_f.inputValues = TxtJoin(m_f.inputValues, t.modelPairName, m_modelValue, ";");
    if (TxtFind(m_f.outerId, "{") >= 1)
        m_f.outerId = " ";
    if (offerItem())
        m_f.inputValues.clear();

    GbkText description(m_input.description);
    if (description.empty()) {
        const std::optional<std::string> address = objectAddress(
            m_generation.offer
                ? firstString(
                      m_object,
                      {"data.*[componentType=@ali/tdmod-od-pc-offer-description].data.detailUrl",
                       "result.data.description.fields.detailUrl"})
                      .value_or("")
                : firstString(m_object, {"item.pcADescUrl"}).value_or(""));
        if (address) {
            const GbkText shown = htmlText(*address);
            description = TxtJoin("<p><a href=\"", shown, "\">", shown, "</a></p>");
            note(app::texts().noteDescriptionNotFetched);
        } else {
            note(app::texts().noteNoDescription);
        }
    }
    if (!table.empty())
        description = TxtJoin("<table>", table, "</table>", description);
    m_f.description = std::move(description);
}

} // namespace

GbkText cutGbk(std::string_view text, std::size_t maxBytes)
{
    std::size_t at = 0;
    while (at < text.size()) {
        // A byte from 0x81 up starts a two-byte character, and the cut falls only between
        // characters. With a limit of 4, one ASCII letter and two Chinese characters end at byte
        // 3, since the last would reach 5. A lead byte at the very end counts as one.
        const std::size_t length =
            static_cast<unsigned char>(text[at]) >= 0x81 && at + 1 < text.size() ? 2 : 1;
        if (at + length > maxBytes)
            break;
        at += length;
    }
    return GbkText(text.substr(0, at));
}

std::optional<RecordFields::Location> locationParts(std::string_view utf8Location)
{
    std::string text(utf8Location);
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        std::string word =
            text.substr(at, space == std::string::npos ? std::string::npos : space - at);
        // Repeated, leading or trailing spaces give empty words, which are dropped.
        if (!word.empty())
            words.push_back(word);
        if (space == std::string::npos)
            break;
        at = space + 1;
    }
    if (words.empty())
        return std::nullopt;
    static const std::string kProvince = "\xE7\x9C\x81";                       // 省
    static const std::string kRegion = "\xE8\x87\xAA\xE6\xB2\xBB\xE5\x8C\xBA"; // 自治区
    static const std::string kCity = "\xE5\xB8\x82";                           // 市
    std::string state;
    std::string city;
    // With several words the first is the state and the last the city; words between them are
    // ignored.
    if (words.size() > 1) {
        state = words.front();
        city = words.back();
    } else {
        const std::string& whole = words.front();
        std::size_t cut = whole.find(kProvince);
        if (cut == std::string::npos)
            cut = whole.find(kRegion);
        // cut equals the province search only if that marker was found, which tells whether 3 or 9
        // bytes are to be skipped. For "浙江省杭州市" cut is 6, the state is "浙江" and the rest, "杭州市",
        // is the city.
        const std::size_t marker = cut == whole.find(kProvince) ? kProvince.size() : kRegion.size();
        if (cut != std::string::npos && cut + marker < whole.size()) {
            state = whole.substr(0, cut);
            city = whole.substr(cut + marker);
        } else {
            // "浙江杭州": the first two characters are the province, the last two the city.
            std::vector<std::string_view> characters = utf8Characters(whole);
            if (characters.size() > 2 && characters.back() == kCity)
                characters.pop_back();
            // A two-character name such as "上海" gives the same text for both, and so does "北京市"
            // once its ending has been removed.
            state = joined(characters, 0, 2);
            city = joined(characters, characters.size() < 2 ? 0 : characters.size() - 2,
                          characters.size());
        }
    }
    // The ending is removed only if more than one character of three bytes stays before it, so
    // "杭州市" with 9 bytes becomes "杭州", while a name of 6 bytes keeps its ending.
    if (city.size() > kCity.size() + 3 && city.ends_with(kCity))
        city.resize(city.size() - kCity.size());
    if (state.empty())
        state = city;
    return RecordFields::Location{gbkOf(state), gbkOf(city)};
}

GbkText htmlText(std::string_view utf8)
{
    GbkText out;
    for (std::string_view character : utf8Characters(utf8)) {
        if (character == "<")
            out += "&lt;";
        else if (character == ">")
            out += "&gt;";
        else if (character == "&")
            out += "&amp;";
        else if (character == "\"")
            out += "&quot;";
        else if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80)
            out += character;
        else if (std::optional<GbkText> gbk = Utf8ToGbk(character))
            out += *gbk;
        else if (const std::optional<char32_t> point = Utf8CodePoint(character))
            out += TxtJoin("&#", std::to_string(static_cast<std::uint32_t>(*point)), ";");
        else
            out += "?";
    }
    return out;
}

ObjectRecord objectRecordOf(const ObjectRecordInput& input)
{
    json object;
    try {
        object = json::parse(input.objectJson);
    } catch (const json::exception& e) {
        // The parser's own message is English; the byte where it stopped is what the log keeps.
        const auto* parse = dynamic_cast<const json::parse_error*>(&e);
        ObjectRecord out;
        out.fields.listTime = GbkText(input.listTime);
        out.fields.modifiedTime = GbkText(input.modifiedTime);
        out.fields.itemId = GbkText(input.itemId);
        out.fields.description = GbkText(input.description);
        const auto& t = app::texts();
        out.notes.push_back(TxtJoin(t.packageNote, t.noteObjectUnparsable));
        if (parse != nullptr)
            out.notes.back() = TxtJoin(out.notes.back(), t.noteAtByteBefore,
                                       std::to_string(parse->byte), t.noteAtByteAfter);
        return out;
    }
    return Reader(object, input).read();
}

} // namespace taotu::package
