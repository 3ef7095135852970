// The cookies file reader over any bytes: a malformed line gives no cookies and names itself by a
// line number the file has; every cookie it gives is one line of seven fields (the last may be
// left off) that cannot carry a line break or a field of its own into a request.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "runtime/cookies.h"

using namespace taotu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const runtime::CookieFile file = runtime::ParseCookieFile(text);

    TAOTU_FUZZ_CHECK((file.badLine == 0) == file.reason.empty());
    if (file.badLine > 0) {
        TAOTU_FUZZ_CHECK(file.lines.empty());
        const auto lineCount = std::count(text.begin(), text.end(), '\n') + 1;
        TAOTU_FUZZ_CHECK(file.badLine <= lineCount);
    }
    for (const std::string& line : file.lines) {
        TAOTU_FUZZ_CHECK(!line.empty() && line.front() != ' ' && line.front() != '\t');
        TAOTU_FUZZ_CHECK(line.find_first_of("\r\n;") == std::string::npos);
        const auto tabs = std::count(line.begin(), line.end(), '\t');
        TAOTU_FUZZ_CHECK(tabs == 5 || tabs == 6);
        TAOTU_FUZZ_CHECK(text.find(line) != std::string_view::npos);
    }
    return 0;
}
