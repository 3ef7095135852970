// The data-object reader over any bytes, as a fetched or saved page, a saved .json line and a
// description answer: it never fails, and what it reads is what the item steps may use as it is
// (absolute web addresses without repeats, an item number that is one path component).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "item/data_object.h"
#include "runtime/text.h"

using namespace taotu;
using runtime::GbkText;
using runtime::TextList;

namespace
{

bool isWebAddress(std::string_view address)
{
    if (!(address.starts_with("http://") || address.starts_with("https://")))
        return false;
    return std::none_of(address.begin(), address.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F || c == '"' || c == '<' || c == '>';
    });
}

bool holdsNoRepeat(const TextList& list)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (std::find(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, list.end(), list[i]) !=
            list.end())
            return false;
    return true;
}

void checkReading(const item::DataObjectReading& reading)
{
    if (reading.status != item::DataObjectStatus::Found) {
        // Only a found object carries an item.
        TAOTU_FUZZ_CHECK(reading.item.pictures().empty());
        return;
    }
    const item::DataObjectItem& found = reading.item;
    TAOTU_FUZZ_CHECK(!found.pictures().empty());
    TAOTU_FUZZ_CHECK(holdsNoRepeat(found.pictures()));
    for (const GbkText& address : found.pictures()) {
        TAOTU_FUZZ_CHECK(isWebAddress(address));
        const GbkText extension = item::objectPictureExtension(address);
        TAOTU_FUZZ_CHECK(extension == ".jpg" || extension == ".png" || extension == ".gif");
    }
    if (!found.descriptionAddress.empty())
        TAOTU_FUZZ_CHECK(isWebAddress(found.descriptionAddress));
    // The item number names a folder: one path component, never "." or "..".
    const GbkText& id = found.itemId;
    TAOTU_FUZZ_CHECK(id.find('/') == GbkText::npos && id.find('\0') == GbkText::npos);
    TAOTU_FUZZ_CHECK(id != "." && id != "..");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkReading(item::readPageDataObject(bytes));
    checkReading(item::readSavedDataObject(bytes));

    const item::DescriptionReading description = item::readDescriptionAnswer(bytes);
    TAOTU_FUZZ_CHECK(description.found || description.html.empty());
    TAOTU_FUZZ_CHECK(description.found || description.cause.reason != batch::ParseReason::None);

    for (std::size_t start : {std::size_t(0), bytes.find('{'), bytes.find('[')}) {
        const std::size_t length = item::jsonValueLength(bytes, start);
        if (length == 0)
            continue;
        TAOTU_FUZZ_CHECK(start < bytes.size() && length <= bytes.size() - start);
        const char open = bytes[start];
        const char close = bytes[start + length - 1];
        TAOTU_FUZZ_CHECK(open == '{' || open == '[');
        TAOTU_FUZZ_CHECK(close == '}' || close == ']' || close == ')');
    }
    return 0;
}
