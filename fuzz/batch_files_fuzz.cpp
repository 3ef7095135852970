// The files a batch reads back that a killed run, an old version or the user may have left in any
// state: the combined package's journal and the price rule's text. A journal cut short or broken
// gives the entries before the break, which written again read back the same; a rule is a rule or
// an error, never both, and a price under a rule is a price or nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "export/price_rule.h"
#include "fuzz_check.h"
#include "package/package_format.h"

using namespace taotu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const auto records = package::ReadJournal(bytes);
    std::string written;
    for (const auto& [line, record] : records)
        written += package::JournalEntry(line, record);
    TAOTU_FUZZ_CHECK(package::ReadJournal(written) == records);
    (void)package::PackageFromJournal(bytes);

    const exports::PriceRule::Parsed parsed = exports::PriceRule::parse(bytes);
    TAOTU_FUZZ_CHECK(parsed.rule.has_value() == parsed.error.empty());
    if (parsed.rule) {
        for (std::string_view price : {"0", "12.50", "99999999.99", "x", ""}) {
            const std::string under = parsed.rule->apply(price);
            TAOTU_FUZZ_CHECK(under.find_first_not_of("0123456789.-") == std::string::npos);
            (void)parsed.rule->cost(price);
        }
    }
    return 0;
}
