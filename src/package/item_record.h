#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/text.h"

// The package record of one item page, read from the page's bytes: pure functions, no fetching,
// no files, no model. Every search is exact and case-sensitive over the page text in which each
// ")" has become a double quote. A marker the page lacks gives the column's default; no page,
// however broken, gives anything else.

namespace taotu::package
{

using runtime::GbkText;

// The three page generations the record tells apart.
enum class PageLayout {
    DescUrl,       // the page holds "descUrl"
    DynamicScript, // "g_config.dynamicScript(" but no "descUrl"
    Plain,         // neither
};
PageLayout pageLayout(std::string_view pageText);

// Pages of the "price-title ladder-1" kind (wholesale price ladders) are not exported.
bool pageExcluded(std::string_view pageText);
// Only item addresses are exported: those naming an "id=", or an item host of a site whose item
// addresses name none.
bool addressExportable(std::string_view address);

// A picture the record names, stored in the package folder as fileName.
struct PackagePicture {
    GbkText address;  // where it is fetched from
    GbkText fileName; // its package name (an MD5 digest) + ".tbi"
};

// The sale-property values of the page ("<li data-value=\"..."), the last value first.
struct SaleProperties {
    bool present = false;                 // the page has sale-property values at all
    GbkText cateProps;                    // value + ";" per value
    GbkText propAlias;                    // value + ":" + display name + ";" per named value
    GbkText pictureEntries;               // package name + ":2:0:" + value + "|;" per swatch
    std::vector<PackagePicture> pictures; // the swatch pictures, in page order
};
SaleProperties salePropertiesOf(std::string_view pageText);

// The gallery pictures of the first thumbnail layout the page uses, in page order.
struct MainPictures {
    GbkText entries; // package name + ":1:" + position + ":|;" per picture
    std::vector<PackagePicture> pictures;
};
MainPictures mainPicturesOf(std::string_view pageText);

// price + ":" + stock + "::" + key + ";" per variant of the page's skuMap, the last first; empty
// for addresses of offer sites and pages without a skuMap.
GbkText skuListOf(std::string_view pageText, std::string_view address);

// The picture-status column: flag + ";" once per picture.
GbkText PictureStatusList(int pictureCount, int statusFlag);

// In the dynamic-script layout, the address of the script that names the item's location.
std::optional<GbkText> locationScriptAddress(std::string_view pageText);
// The location text ("浙江杭州"); the fetched script is read in the dynamic-script layout.
std::optional<GbkText> locationOf(std::string_view pageText, std::string_view locationScript);
// The price text as the page writes it, the lower end of a range; "0" when none.
GbkText priceOf(std::string_view pageText);

struct BrandAndModel {
    GbkText inputValues; // brand, then ";型号;" + model + ";" when a model is named
    GbkText outerId;     // the model, one space when none
};
BrandAndModel brandAndModelOf(std::string_view pageText, std::string_view address);
// The seller nick, decoded from percent-escaped UTF-8 except on offer sites' addresses.
GbkText sellerNickOf(std::string_view pageText, std::string_view address);
// The subtitle, or the page's first paragraph, without blanks and line ends.
GbkText subtitleOf(std::string_view pageText);

// The texts of one record where records differ, plain (recordText quotes what the format
// quotes); every other column is the seller tool's fixed value. A default here is the column's
// default for an item that names nothing.
struct RecordFields {
    GbkText title;
    // Category and shop number: without either, the three columns from the category on are 0.
    std::optional<GbkText> category;
    std::optional<GbkText> shop;
    struct Location {
        GbkText state; // province
        GbkText city;
    };
    std::optional<Location> location;
    GbkText price = "0";
    GbkText quantity = "1000";
    GbkText listTime;
    GbkText description;
    std::optional<GbkText> cateProps; // "1:0" when the item has no sale-property values
    GbkText modifiedTime;
    GbkText pictureStatus;
    GbkText pictures; // main-picture entries, then property-picture entries
    GbkText skuProps;
    GbkText inputValues;
    GbkText outerId = " ";
    GbkText propAlias;
    GbkText itemId;
    GbkText sellerNick;
    GbkText subtitle;
};
// Keeps in the picture column (and its status list) only the pictures whose ".tbi" file is
// there, the main pictures numbered again from 0; a record whose files are all there stays as
// it is, byte for byte.
void keepExistingPictures(RecordFields& fields,
                          const std::function<bool(std::string_view fileName)>& exists);

// The record's text with its quote markers, 58 fields, ready for SerializeRecord: the one place
// that knows the columns.
GbkText recordText(const RecordFields& fields);

// Everything the record holds besides what it reads from the page.
struct RecordInput {
    std::string_view address;
    std::string_view pageText;
    std::string_view itemId; // empty when the address named none
    std::string_view title;  // the cleaned page title
    std::string_view description;
    std::string_view listTime;       // FormatTimeStamp, taken before the pictures
    std::string_view modifiedTime;   // taken again after them
    std::string_view locationScript; // the fetched script in the dynamic-script layout
};
// The fields of an item page's record.
RecordFields pageRecordFields(const RecordInput& input, const SaleProperties& properties,
                              const MainPictures& mainPictures);
// The record's text of an item page, ready for SerializeRecord.
GbkText assembleRecord(const RecordInput& input, const SaleProperties& properties,
                       const MainPictures& mainPictures);

} // namespace taotu::package
