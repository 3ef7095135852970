// The address-list reader over any bytes: every kept line is one non-empty, trimmed line that is
// no comment, the count matches the lines, and the source is never held many times over.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/list_reader.h"
#include "fuzz_check.h"

using namespace taotu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const app::ListReading reading = app::ReadList(bytes);

    std::string_view rest = reading.lines;
    std::size_t lines = 0;
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        TAOTU_FUZZ_CHECK(end != std::string_view::npos);
        const std::string_view line = rest.substr(0, end);
        TAOTU_FUZZ_CHECK(!line.empty());
        TAOTU_FUZZ_CHECK(line.front() != '#');
        TAOTU_FUZZ_CHECK(line.front() != ' ' && line.front() != '\t');
        TAOTU_FUZZ_CHECK(line.back() != ' ' && line.back() != '\t');
        TAOTU_FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) ==
                         std::string_view::npos);
        rest.remove_prefix(end + 2);
        ++lines;
    }
    TAOTU_FUZZ_CHECK(lines == reading.lineCount);
    for (const app::RefusedListLine& refused : reading.refused)
        TAOTU_FUZZ_CHECK(refused.lineNumber >= 1 && !refused.text.empty());
    // UTF-16 widens to at most three UTF-8 bytes per two source bytes; GBK never grows.
    TAOTU_FUZZ_CHECK(reading.lines.size() <= 2 * size + 2);
    return 0;
}
