#include "package/item_record.h"

#include <algorithm>
#include <array>

#include "app/text_catalogue.h"
#include "item/item_parsers.h"
#include "package/package_format.h"
#include "package/package_text.h"
#include "runtime/digest.h"
#include "sites/sites.h"

namespace taotu::package
{

using namespace runtime;

namespace
{

bool holds(std::string_view t, std::string_view marker)
{
    // TxtFind counts positions from 1, so a marker at the very start gives 1 and anything lower
    // means it is absent.
    return TxtFind(t, marker) >= 1;
}

// The text before the first occurrence of marker; the whole text when it holds none.
GbkText before(std::string_view t, std::string_view marker)
{
    // In "12.00 - 25.00" the marker " - " is at position 6, so the first 5 bytes, "12.00", are
    // kept; a marker at position 1 leaves an empty text.
    const int at = TxtFind(t, marker);
    return GbkText(at >= 1 ? t.substr(0, static_cast<size_t>(at - 1)) : t);
}

GbkText removeEach(GbkText t, std::initializer_list<std::string_view> removed)
{
    // Each pass works on what the last one left, so an early removal can join up a text that a
    // later one takes out.
    for (std::string_view r : removed)
        t = TxtReplace(t, r, "");
    return t;
}

// A swatch's background address names a thumbnail; the package wants the picture itself.
constexpr std::array<std::string_view, 6> kSwatchThumbnailSuffixes = {
    "_30x30.jpg", "_30x30q90.jpg", "_40x40.jpg", "_40x40q90.jpg", "_50x50.jpg", "_50x50q90.jpg"};

// How a gallery names its pictures: the thumbnail marker that picks the layout, the block that
// holds the gallery, what each picture's piece starts with, and how the download address is made
// from the piece's text before the thumbnail marker.
struct GalleryLayout {
    std::string_view thumbnail;
    std::string_view blockStart;
    std::string_view pieceStart;
    std::string_view addressPrefix;
    // In the first two layouts the marker follows a complete name, so "a.jpg_50x50.jpg" leaves
    // "a.jpg"; in the third it includes the extension, so "a.64x64.jpg" leaves "a" and the suffix
    // restores ".jpg".
    std::string_view addressSuffix;
};
// The order is a priority: mainPicturesOf uses the first row whose thumbnail marker occurs
// anywhere on the page.
constexpr std::array<GalleryLayout, 3> kGalleryLayouts = {{
    {"_60x60q90.jpg", "tb-selected", "http://", "http://", ""},
    {"_50x50.jpg", "tb-selected", "http://", "http://", ""},
    {".64x64.jpg", "nav nav-tabs fd-clr", "<img src=\"", "", ".jpg"},
}};

// An http(s) address without a byte that no address holds: what can be fetched as a picture.
bool isPictureAddress(std::string_view address)
{
    return (address.starts_with("http://") || address.starts_with("https://")) &&
           std::none_of(address.begin(), address.end(),
                        [](char c) { return item::breaksAddress(static_cast<unsigned char>(c)); });
}

struct GalleryPicture {
    GbkText address;   // where it is fetched from
    GbkText shortName; // what its package name is the digest of
};

// One piece of a split gallery block as a package picture. A clean piece is an address up to the
// layout's thumbnail marker. Real galleries mix thumbnail sizes, so a piece may lack the marker
// and run on through the markup to the next address: such a piece is read the way the main
// step reads a harvested match, up to the first byte no address holds and without its thumbnail
// suffix; what is then no picture address is no package picture.
std::optional<GalleryPicture> galleryPicture(const GalleryLayout& layout, std::string_view piece)
{
    const GbkText partBefore = before(piece, layout.thumbnail);
    const bool marked = partBefore.size() < piece.size();
    const auto breaking = std::find_if(partBefore.begin(), partBefore.end(), [](char c) {
        return item::breaksAddress(static_cast<unsigned char>(c));
    });
    if (marked && breaking == partBefore.end())
        return GalleryPicture{TxtJoin(layout.addressPrefix, partBefore, layout.addressSuffix),
                              lastAddressPart(partBefore)};
    const GbkText cut(partBefore.begin(), breaking);
    const GbkText address = item::fullSizePictureAddress(TxtJoin(layout.addressPrefix, cut));
    if (!isPictureAddress(address) || !item::pictureExtension(address))
        return std::nullopt;
    return GalleryPicture{address, lastAddressPart(address)};
}

// The marketplaces of wholesale offers write their pages in their own way: no SKU table, no
// sale-property input values, a plain seller nick.
bool onOfferSite(std::string_view address)
{
    // skuListOf, brandAndModelOf and sellerNickOf all depend on this answer, so setting offerPages
    // for another site changes the variants, input values and nick of its records together.
    for (const sites::Site& site : sites::table())
        if (site.offerPages)
            for (std::string_view domain : site.domains)
                if (holds(address, domain))
                    return true;
    return false;
}

// A brand or model as the page writes it after its label: without "&nbsp;" and outer blanks, and
// decoded when it is written as numeric references.
GbkText labelledValue(std::string_view found)
{
    // "&nbsp;" goes before the trim so that blanks next to it become outer blanks and are trimmed
    // too.
    GbkText value = TxtTrim(TxtReplace(found, "&nbsp;", ""));
    return holds(value, "&#") ? DecodeNumericEntities(value) : value;
}

} // namespace

PageLayout pageLayout(std::string_view pageText)
{
    // locationScriptAddress, locationOf, priceOf and pageRecordFields each ask for the layout
    // again, so a change to these tests moves all of them to other markers at once.
    if (holds(pageText, "descUrl"))
        return PageLayout::DescUrl;
    if (holds(pageText, "g_config.dynamicScript("))
        return PageLayout::DynamicScript;
    return PageLayout::Plain;
}

bool pageExcluded(std::string_view pageText)
{
    return holds(pageText, "price-title ladder-1");
}

bool addressExportable(std::string_view address)
{
    if (holds(address, "id="))
        return true;
    for (const sites::Site& site : sites::table())
        if (site.itemAddressesWithoutId)
            for (std::string_view host : site.itemHosts)
                if (holds(address, host))
                    return true;
    return false;
}

SaleProperties salePropertiesOf(std::string_view pageText)
{
    static constexpr std::string_view kValue = "<li data-value=\"";
    SaleProperties out;
    if (!holds(pageText, kValue))
        return out;
    out.present = true;
    const TextList pieces = TxtSplit(pageText, kValue);
    for (size_t i = 1; i < pieces.size(); ++i) {
        // Each piece runs on to the next value, so a name or picture found may lie beyond the
        // element's own end; that is how the page is read.
        const GbkText& piece = pieces[i];
        if (piece.empty())
            continue;
        const GbkText value = before(piece, "\"");
        out.cateProps = TxtJoin(value, ";", out.cateProps);

        std::optional<GbkText> name;
        if (holds(piece, "title="))
            name = TextBetween(piece, "title=\"", "\"");
        else if (holds(piece, "<span>"))
            name = TextBetween(piece, "<span>", "</span>");
        const GbkText shownName = TxtReplace(name.value_or(""), "\"", "");
        if (!shownName.empty())
            out.propAlias = TxtJoin(value, ":", shownName, ";", out.propAlias);

        if (!holds(piece, "background:url("))
            continue;
        // The style's closing parenthesis has already become a double quote.
        GbkText url = TextBetween(piece, "background:url(", "\"").value_or("");
        for (std::string_view suffix : kSwatchThumbnailSuffixes)
            url = TxtReplace(url, suffix, "");
        // A swatch whose style names no picture address (quoted, relative, a piece of markup) has
        // no package picture: nothing would be fetched but a failure.
        if (!isPictureAddress(url))
            continue;
        const GbkText packageName = TxtUpper(Md5Hex(lastAddressPart(url)));
        out.pictures.push_back({url, TxtJoin(packageName, ".tbi")});
        out.pictureEntries = TxtJoin(packageName, ":2:0:", value, "|;", out.pictureEntries);
    }
    out.cateProps = TxtReplace(out.cateProps, "title=;", "");
    return out;
}

MainPictures mainPicturesOf(std::string_view pageText)
{
    MainPictures out;
    for (const GalleryLayout& layout : kGalleryLayouts) {
        if (!holds(pageText, layout.thumbnail))
            continue;
        const std::optional<GbkText> block = TextBetween(pageText, layout.blockStart, "</ul>");
        if (!block)
            return out;
        const TextList pieces = TxtSplit(*block, layout.pieceStart);
        int position = 0;
        for (size_t i = 1; i < pieces.size(); ++i) {
            if (pieces[i].empty())
                continue;
            std::optional<GalleryPicture> picture = galleryPicture(layout, pieces[i]);
            if (!picture)
                continue;
            const GbkText packageName = Md5Hex(picture->shortName);
            out.pictures.push_back({std::move(picture->address), TxtJoin(packageName, ".tbi")});
            out.entries = TxtJoin(out.entries, packageName, ":1:", IntToTxt(position), ":|;");
            ++position;
        }
        return out;
    }
    return out;
}

GbkText skuListOf(std::string_view pageText, std::string_view address)
{
    if (!holds(pageText, "skuMap") || onOfferSite(address))
        return {};
    // Blanks go first because the markers below are written without any: "price": "9.00" with a
    // blank after the colon would otherwise not match.
    const GbkText block =
        removeEach(TextBetween(pageText, "skuMap", "http://").value_or(""), {" ", "\r\n", ";Hub"});
    const TextList pieces = TxtSplit(block, "\";");
    GbkText list;
    for (size_t i = 1; i < pieces.size(); ++i) {
        const GbkText& piece = pieces[i];
        if (piece.empty())
            continue;
        // A piece such as 1:2;":{"price":"9.00","stock":5} gives the key 1:2 and the entry
        // "9.00:5::1:2;". A missing price or stock leaves its place empty, but the entry is still
        // written.
        const GbkText key = before(piece, ";\"");
        const GbkText price = TextBetween(piece, "price\":\"", "\"").value_or("");
        const GbkText stock = TextBetween(piece, "stock\":", "}").value_or("");
        list = TxtJoin(price, ":", stock, "::", key, ";", list);
    }
    return list;
}

GbkText PictureStatusList(int pictureCount, int statusFlag)
{
    GbkText out;
    // Each entry carries its own semicolon, so three pictures with flag 2 give "2;2;2;" and a
    // count of zero gives an empty text.
    const GbkText entry = TxtJoin(IntToTxt(statusFlag), ";");
    for (int i = 0; i < pictureCount; ++i)
        out += entry;
    return out;
}

std::optional<GbkText> locationScriptAddress(std::string_view pageText)
{
    // The exporter fetches this address and passes the answer back as RecordInput::locationScript,
    // which locationOf reads in this same layout.
    if (pageLayout(pageText) != PageLayout::DynamicScript)
        return std::nullopt;
    return TextBetween(pageText, "{var b=\"", "\"");
}

std::optional<GbkText> locationOf(std::string_view pageText, std::string_view locationScript)
{
    switch (pageLayout(pageText)) {
    case PageLayout::DescUrl:
        return TextBetween(pageText, "region\" value=\"", "\"");
    case PageLayout::DynamicScript:
        return TextBetween(locationScript, "location:'", "',");
    case PageLayout::Plain:
        if (std::optional<GbkText> found = TextBetween(pageText, "delivery-addr\">", "</span>"))
            return TxtReplace(*found, " ", "");
        return std::nullopt;
    }
    return std::nullopt;
}

GbkText priceOf(std::string_view pageText)
{
    std::optional<GbkText> price;
    switch (pageLayout(pageText)) {
    case PageLayout::DescUrl:
        price = TextBetween(pageText, "&yen;", "</span>");
        break;
    case PageLayout::DynamicScript:
        price = TextBetween(pageText, "tb-rmb-num\">", "</");
        break;
    case PageLayout::Plain:
        price = TextBetween(pageText, "\"price\">", "</");
        break;
    }
    // A range "12.00 - 25.00" is exported at its lower end.
    return price ? before(*price, " - ") : GbkText("0");
}

BrandAndModel brandAndModelOf(std::string_view pageText, std::string_view address)
{
    const auto& t = app::texts();
    BrandAndModel out;
    if (std::optional<GbkText> brand = TextBetween(pageText, t.brandMarker, "</li>"))
        out.inputValues = labelledValue(*brand);
    out.outerId = " ";
    if (holds(pageText, t.modelMarker)) {
        if (std::optional<GbkText> found = TextBetween(pageText, t.modelMarker, "</li>")) {
            const GbkText model = labelledValue(*found);
            // Brand "X" and model "Y" give "X;型号;Y;"; a brand alone stays "X", without a
            // semicolon.
            if (!model.empty())
                out.inputValues = TxtJoin(out.inputValues, t.modelPairName, model, ";");
            out.outerId = model;
        }
    }
    // A template placeholder is no merchant code.
    if (holds(out.outerId, "{"))
        out.outerId = " ";
    // Only the input values are dropped for offer sites; outerId keeps the model.
    if (onOfferSite(address))
        out.inputValues.clear();
    return out;
}

GbkText sellerNickOf(std::string_view pageText, std::string_view address)
{
    const std::optional<GbkText> found = TextBetween(pageText, "data-nick=\"", "\"");
    if (!found)
        return {};
    GbkText nick = TxtTrim(TxtReplace(*found, "&nbsp;", ""));
    // The escapes stand for UTF-8 bytes, so they are decoded before the conversion to GBK:
    // "%E6%B5%99" becomes "浙". On offer sites a "%" is part of the plain nick.
    if (holds(nick, "%") && !onOfferSite(address))
        nick = Utf8ToAnsi(PercentDecode(nick));
    return nick;
}

GbkText subtitleOf(std::string_view pageText)
{
    static constexpr std::string_view kSubtitle = "<p class=\"tb-subtitle\">";
    const std::string_view marker = holds(pageText, kSubtitle) ? kSubtitle : "<p>";
    const std::optional<GbkText> found = TextBetween(pageText, marker, "</p>");
    if (!found)
        return {};
    const GbkText subtitle = TxtTrim(removeEach(*found, {"&nbsp;", "\r\n"}));
    // Taking out blanks and tabs can bring a separated "\r" and "\n" together, so the line end is
    // removed last.
    return removeEach(subtitle, {" ", "\t", "\r\n"});
}

void keepExistingPictures(RecordFields& fields,
                          const std::function<bool(std::string_view fileName)>& exists)
{
    // The column's entries: "name:1:position:|;" for a main picture, "NAME:2:0:value|;"
    // for a property picture, each ended by "|;".
    struct Entry {
        std::string_view name;
        bool main;
        std::string_view text;
    };
    std::vector<Entry> entries;
    std::string_view rest = fields.pictures;
    bool missing = false;
    while (!rest.empty()) {
        const std::size_t end = rest.find("|;");
        const std::string_view text =
            rest.substr(0, end == std::string_view::npos ? rest.size() : end + 2);
        rest.remove_prefix(text.size());
        const std::size_t colon = text.find(':');
        const std::string_view name = text.substr(0, colon);
        const bool main = colon != std::string_view::npos && text.substr(colon).starts_with(":1:");
        if (!exists(TxtJoin(name, ".tbi"))) {
            missing = true;
            continue;
        }
        entries.push_back({name, main, text});
    }
    if (!missing)
        return;
    GbkText pictures;
    int position = 0;
    bool property = false;
    for (const Entry& entry : entries) {
        if (entry.main) {
            pictures += TxtJoin(entry.name, ":1:", IntToTxt(position), ":|;");
            ++position;
        } else {
            pictures += entry.text;
            property = true;
        }
    }
    fields.pictures = std::move(pictures);
    fields.pictureStatus = PictureStatusList(static_cast<int>(entries.size()), property ? 2 : 1);
}

GbkText recordText(const RecordFields& f)
{
    // Columns are told apart by position alone, so each piece below must keep its number of
    // commas: the title is column 1, category to city are 2 to 6, and the next three pieces end at
    // columns 22, 36 and 58.
    GbkText r = TxtJoin(QuotedField(f.title), ",");
    // With only one of the two present, the other is written as 0.
    if (f.category || f.shop)
        r += TxtJoin(BareField(f.category.value_or("0")), ",",
                     f.shop ? QuotedField(*f.shop) : GbkText("0"), ",0,");
    else
        r += "0,0,0,";
    if (f.location)
        r += TxtJoin(QuotedField(f.location->state), ",", QuotedField(f.location->city), ",");
    else
        r += "||||||,||||||,";
    r += TxtJoin("1,", BareField(f.price), ",|||0|||,", BareField(f.quantity),
                 ",7,2,0.1,0,0.1,0,0,1,1,", QuotedField(f.listTime), ",",
                 QuotedField(f.description), ",", QuotedField(f.cateProps.value_or("1:0")), ",");
    r += TxtJoin("0,0,", QuotedField(f.modifiedTime), ",|||200|||,", QuotedField(f.pictureStatus),
                 ",0,", QuotedField(f.pictures), ",||||||,", QuotedField(f.skuProps),
                 ",|||20000|||,", QuotedField(f.inputValues), ",", QuotedField(f.outerId), ",",
                 QuotedField(f.propAlias), ",0,");
    r += TxtJoin(BareField(f.itemId), ",0,2,", BareField(f.sellerNick),
                 ",1,20,248,,,0,-1,,2,,,1,,||||||,,;,1,", QuotedField(f.subtitle));
    return r;
}

RecordFields pageRecordFields(const RecordInput& in, const SaleProperties& properties,
                              const MainPictures& mainPictures)
{
    const std::string_view page = in.pageText;
    RecordFields f;
    f.title = GbkText(in.title);
    // A plain page sets neither field, so recordText writes its three zeros. In the other layouts
    // the category is set even when the page names none, as "0".
    if (pageLayout(page) != PageLayout::Plain) {
        f.category = TextBetween(page, "%5f", "&").value_or("0");
        f.shop = TextBetween(page, "shopId=", ";");
    }
    // Four bytes are two GBK characters. A text of just two characters, such as "北京", therefore
    // becomes both province and city.
    if (std::optional<GbkText> location = locationOf(page, in.locationScript))
        // Province and city: the first and the last two characters of "浙江杭州".
        f.location = RecordFields::Location{TxtLeft(*location, 4), TxtRight(*location, 4)};
    f.price = priceOf(page);
    f.listTime = GbkText(in.listTime);
    f.description = GbkText(in.description);
    if (properties.present)
        f.cateProps = properties.cateProps;

    // Must equal the number of entries in f.pictures; both readers add exactly one entry for each
    // picture they push.
    const int pictureCount =
        static_cast<int>(properties.pictures.size() + mainPictures.pictures.size());
    // One flag serves the whole list: five gallery pictures and two swatches give "2;" seven
    // times, not a mix of 1 and 2.
    const int statusFlag = properties.pictures.empty() ? 1 : 2;
    f.modifiedTime = GbkText(in.modifiedTime);
    f.pictureStatus = PictureStatusList(pictureCount, statusFlag);
    f.pictures = TxtJoin(mainPictures.entries, properties.pictureEntries);
    f.skuProps = skuListOf(page, in.address);
    BrandAndModel brandAndModel = brandAndModelOf(page, in.address);
    f.inputValues = std::move(brandAndModel.inputValues);
    f.outerId = std::move(brandAndModel.outerId);
    f.propAlias = properties.propAlias;
    f.itemId = GbkText(in.itemId);
    f.sellerNick = sellerNickOf(page, in.address);
    f.subtitle = subtitleOf(page);
    return f;
}

// The two picture results are parameters because the caller saves the pictures before it takes the
// modifiedTime that goes into the input.
GbkText assembleRecord(const RecordInput& in, const SaleProperties& properties,
                       const MainPictures& mainPictures)
{
    return recordText(pageRecordFields(in, properties, mainPictures));
}

} // namespace taotu::package
