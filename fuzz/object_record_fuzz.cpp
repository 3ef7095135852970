// The package record of an item read from its data object, over any JSON: however the object is
// made, the record is one CSV record of exactly the format's 58 fields and every picture it names
// has a file name of its own kind. The first byte picks the generation of the object.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "fuzz_check.h"
#include "package/data_object_record.h"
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
    if (size == 0)
        return 0;
    static constexpr std::string_view kGenerations[] = {"taobao-pcdetail", "1688-init-data",
                                                        "1688-context"};
    package::ObjectRecordInput input;
    input.generation = kGenerations[data[0] % 3];
    input.objectJson = std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1);
    input.description = input.objectJson.substr(0, input.objectJson.find('\0'));
    input.listTime = "2024-05-06 07:08:09";
    input.modifiedTime = "2024-05-06 07:08:10";
    const package::ObjectRecord record = package::objectRecordOf(input);
    checkPictures(record.pictures);
    TAOTU_FUZZ_CHECK(record.fields.title.size() <= package::kTitleColumnBytes);
    const runtime::GbkText text = package::SerializeRecord(package::recordText(record.fields));
    const int fields = csvFieldCount(text);
    if (fields != kRecordFields)
        std::fprintf(stderr, "%d fields in the record:\n%s\n", fields, text.c_str());
    TAOTU_FUZZ_CHECK(fields == kRecordFields);
    return 0;
}
