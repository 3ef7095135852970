// The package record over any item page: however the page is made, the record the file receives
// is one CSV record of exactly the format's 58 fields, so no text of a page can shift a column or
// start another record; every picture the record names has a file name of its own kind.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "fuzz_check.h"
#include "package/item_record.h"
#include "package/package_format.h"

using namespace taotu;

namespace
{

constexpr int kRecordFields = 58;

// The number of fields of one CSV record (RFC 4180: quotes doubled inside quoted fields, line
// breaks allowed there), or -1 when the text is not exactly one well-formed record.
int csvFieldCount(std::string_view record)
{
    int fields = 1;
    std::size_t i = 0;
    bool fieldStart = true;
    while (i < record.size()) {
        const char c = record[i];
        if (fieldStart && c == '"') {
            ++i;
            for (;;) {
                if (i >= record.size())
                    return -1; // an open quoted field
                if (record[i] == '"') {
                    if (i + 1 < record.size() && record[i + 1] == '"') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            if (i < record.size() && record[i] != ',')
                return -1; // text after a closing quote
            fieldStart = false;
            continue;
        }
        if (c == ',') {
            ++fields;
            fieldStart = true;
        } else if (c == '"' || c == '\r' || c == '\n') {
            return -1; // a quote inside a bare field, or a second record
        } else {
            fieldStart = false;
        }
        ++i;
    }
    return fields;
}

void checkPictures(const std::vector<package::PackagePicture>& pictures)
{
    for (const package::PackagePicture& picture : pictures) {
        TAOTU_FUZZ_CHECK(!picture.address.empty());
        TAOTU_FUZZ_CHECK(picture.fileName.size() == 32 + 4);
        TAOTU_FUZZ_CHECK(picture.fileName.ends_with(".tbi"));
        TAOTU_FUZZ_CHECK(picture.fileName.find_first_not_of("0123456789abcdefABCDEF") == 32);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first line stands for the address; the rest is read as the worker reads a fetched
    // page, up to a zero byte.
    const std::size_t cut = bytes.find('\n');
    const std::string_view address =
        cut == std::string_view::npos ? std::string_view() : bytes.substr(0, cut);
    const runtime::GbkText pageText =
        runtime::BinToTxt(cut == std::string_view::npos ? bytes : bytes.substr(cut + 1));
    const std::string_view page = pageText;

    const package::SaleProperties properties = package::salePropertiesOf(page);
    const package::MainPictures mainPictures = package::mainPicturesOf(page);
    checkPictures(properties.pictures);
    checkPictures(mainPictures.pictures);

    package::RecordInput input;
    input.address = address;
    input.pageText = page;
    input.itemId = "1";
    input.title = page.substr(0, 60);
    input.description = page;
    input.listTime = "2024-05-06 07:08:09";
    input.modifiedTime = "2024-05-06 07:08:10";
    input.locationScript = page;
    const runtime::GbkText record =
        package::SerializeRecord(package::assembleRecord(input, properties, mainPictures));
    const int fields = csvFieldCount(record);
    if (fields != kRecordFields)
        std::fprintf(stderr, "%d fields in the record:\n%s\n", fields, record.c_str());
    TAOTU_FUZZ_CHECK(fields == kRecordFields);
    return 0;
}
