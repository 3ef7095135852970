// Page charset detection and the conversion to GBK over any bytes: the charset named is a
// lower-case name, the text that comes back holds no zero byte, and a plain ASCII page that
// declares nothing comes back as it was.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "runtime/encoding.h"
#include "runtime/text.h"

using namespace taotu;

namespace
{

bool plainAscii(std::string_view t)
{
    for (char c : t)
        if (c == '\0' || static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first line stands for the HTTP Content-Type header, the rest for the page's bytes.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const std::string_view contentType =
        newline == std::string_view::npos ? std::string_view() : input.substr(0, newline);
    const std::string_view page =
        newline == std::string_view::npos ? input : input.substr(newline + 1);

    const std::string charset = runtime::DeclaredCharset(page, contentType);
    TAOTU_FUZZ_CHECK(!charset.empty());
    for (char c : charset)
        TAOTU_FUZZ_CHECK(c < 'A' || c > 'Z');

    // What declares nothing takes the charset it inherits.
    const std::string inherited = runtime::DeclaredCharset(page, contentType, "GBK");
    if (runtime::CharsetDeclaration(page, contentType).empty())
        TAOTU_FUZZ_CHECK(inherited == "gbk");

    const runtime::GbkText text = runtime::PageBytesToGbk(page, contentType);
    TAOTU_FUZZ_CHECK(text.find('\0') == runtime::GbkText::npos);
    const std::string utf8 = runtime::PageBytesToUtf8(page, contentType);
    if (contentType.empty() && plainAscii(page) &&
        runtime::TxtFind(runtime::TxtUpper(page), "CHARSET") < 1) {
        TAOTU_FUZZ_CHECK(text == page);
        TAOTU_FUZZ_CHECK(utf8 == page);
    }
    return 0;
}
