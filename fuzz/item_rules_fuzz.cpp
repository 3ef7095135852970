// The item page rules over any bytes: the folder names they make stay one path component under
// the batch folder, and what the harvests return is really in the page and has the form asked for.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/text_catalogue.h"
#include "batch/picture_fetch.h"
#include "fuzz_check.h"
#include "item/item_parsers.h"
#include "runtime/files.h"
#include "runtime/text.h"

using namespace taotu;
using runtime::GbkText;

namespace
{

bool isOneComponent(std::string_view name)
{
    return !name.empty() && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos && name != "." && name != "..";
}

bool startsWith(std::string_view t, std::string_view prefix)
{
    return t.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view t, std::string_view suffix)
{
    return t.size() >= suffix.size() && t.substr(t.size() - suffix.size()) == suffix;
}

void checkFolders(std::string_view address, std::string_view pageText)
{
    const runtime::LocalDateTime now{2024, 5, 6, 7, 8, 9};
    item::ItemNaming naming = item::itemFolderName(address, now, app::texts().itemFolderSuffix);
    TAOTU_FUZZ_CHECK(isOneComponent(naming.folderName));
    GbkText folderName = naming.folderName;
    if (std::optional<GbkText> raw = item::rawTitle(pageText)) {
        TAOTU_FUZZ_CHECK(pageText.find(*raw) != std::string_view::npos);
        folderName =
            runtime::TxtJoin(folderName, "_", runtime::SafePathComponent(item::cleanTitle(*raw)));
        TAOTU_FUZZ_CHECK(isOneComponent(folderName));
    }
    const item::ItemPaths paths = item::itemFolderPath("/save", "batch", folderName);
    TAOTU_FUZZ_CHECK(paths.batchPath == "/save/batch/");
    TAOTU_FUZZ_CHECK(paths.itemPath == paths.batchPath + folderName + "/");
}

void checkHarvest(std::string_view pageText)
{
    for (const GbkText& match : item::harvestAddresses(pageText)) {
        TAOTU_FUZZ_CHECK(startsWith(match, "http") && endsWith(match, "\""));
        TAOTU_FUZZ_CHECK(pageText.find(match) != std::string_view::npos);
        const GbkText address = item::fullSizePictureAddress(match);
        // Quotes are found character by character: a quote byte that ends a two-byte character
        // is not a quote and stays.
        for (std::string_view quote : {")", "'", "\""})
            TAOTU_FUZZ_CHECK(runtime::TxtFind(address, quote) < 1);
        const GbkText name = batch::addressFileName(address);
        TAOTU_FUZZ_CHECK(name.empty() || isOneComponent(name));
        for (const GbkText& extension : item::mainPictureExtensions(address))
            TAOTU_FUZZ_CHECK(address.find(extension) != std::string::npos);
    }
    for (const GbkText& match : item::harvestStyleSheetPictures(pageText)) {
        TAOTU_FUZZ_CHECK((startsWith(match, "http://") || startsWith(match, "https://")) &&
                         endsWith(match, ")"));
        TAOTU_FUZZ_CHECK(pageText.find(match) != std::string_view::npos);
        const GbkText candidate = item::cleanStyleSheetCandidate(match);
        if (std::optional<GbkText> extension = item::pictureExtension(candidate))
            TAOTU_FUZZ_CHECK(candidate.find(*extension) != std::string::npos);
    }
}

void checkDescriptionSources(std::string_view pageText)
{
    for (item::DescriptionSource source : item::kDescriptionSources) {
        std::optional<GbkText> address = item::descriptionAddress(pageText, source);
        if (!address)
            continue;
        TAOTU_FUZZ_CHECK(!address->empty() && runtime::TxtFind(*address, "\"") < 1);
        TAOTU_FUZZ_CHECK(pageText.find(*address) != std::string_view::npos);
        const GbkText description = item::cleanDescription(pageText);
        TAOTU_FUZZ_CHECK(description.size() <= pageText.size());
    }
}

// The page's video is a file address of the web, and without item folders its name is one
// path component.
void checkVideo(std::string_view pageText)
{
    const GbkText address = item::pageVideoAddress(pageText);
    if (address.empty())
        return;
    TAOTU_FUZZ_CHECK(item::isVideoAddress(address));
    TAOTU_FUZZ_CHECK(startsWith(address, "http://") || startsWith(address, "https://"));
    const GbkText name = batch::addressFileName(address);
    TAOTU_FUZZ_CHECK(name.empty() || isOneComponent(name));
}

void checkPictureNames(const uint8_t* data, size_t size)
{
    if (size < 3)
        return;
    const int k = 1 + ((data[0] << 8 | data[1]) % 2000);
    const int n = 1 + data[2] % 200;
    for (item::DescriptionSource source : item::kDescriptionSources) {
        const GbkText name = item::descriptionPictureName(source, k, n, ".jpg");
        TAOTU_FUZZ_CHECK(isOneComponent(name));
        TAOTU_FUZZ_CHECK(endsWith(name, ".jpg"));
        // Never hidden, and past the lettered names plain printable ASCII.
        TAOTU_FUZZ_CHECK(name.front() != '.');
        if (k > item::kLetteredDescriptionPictures)
            for (char c : name)
                TAOTU_FUZZ_CHECK(c > 0x20 && c < 0x7F);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first line stands for the address the user gave; the page is read as the worker reads
    // a fetched page: up to a zero byte, with every ")" turned into a double quote.
    const std::string_view address = bytes.substr(0, bytes.find('\n'));
    const GbkText pageText = runtime::TxtReplace(runtime::BinToTxt(bytes), ")", "\"");

    checkFolders(runtime::BinToTxt(address), pageText);
    checkHarvest(pageText);
    checkHarvest(runtime::BinToTxt(bytes));
    checkDescriptionSources(pageText);
    checkVideo(runtime::BinToTxt(bytes));
    checkPictureNames(data, size);
    return 0;
}
