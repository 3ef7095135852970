// The marketplace API's answers over any bytes: the first line is the address the answer came
// from, the rest its body; the same bytes also stand for Set-Cookie headers (one a line) and for an
// item address. Nothing fails, a verdict is always one of the four, and what reaches the log is
// short.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "lines/marketplace_api.h"
#include "sites/sites.h"

using namespace taotu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = bytes.find('\n');
    const std::string_view finalAddress = bytes.substr(0, lineEnd);
    const std::string_view body =
        lineEnd == std::string_view::npos ? std::string_view() : bytes.substr(lineEnd + 1);

    const item::MtopAnswer answer = item::classifyMtopAnswer(body, finalAddress);
    TAOTU_FUZZ_CHECK(answer.verdict == item::MtopVerdict::Success ||
                     answer.verdict == item::MtopVerdict::TokenRefresh ||
                     answer.verdict == item::MtopVerdict::Blocked ||
                     answer.verdict == item::MtopVerdict::Failed);
    TAOTU_FUZZ_CHECK(!answer.ret.empty());
    // A ret is cut for the log, whatever the answer holds.
    TAOTU_FUZZ_CHECK(answer.ret.size() <= 320);

    std::vector<std::string> headers;
    std::size_t from = 0;
    while (from <= bytes.size()) {
        const std::size_t end = std::min(bytes.find('\n', from), bytes.size());
        headers.emplace_back(bytes.substr(from, end - from));
        from = end + 1;
    }
    for (std::string_view name : {item::kTokenCookie, item::kTokenKeyCookie})
        if (const auto value = item::setCookieValue(headers, name))
            TAOTU_FUZZ_CHECK(value->find(';') == std::string::npos);

    // An item number the API is asked for is digits only, and not too many.
    const std::string id = item::apiItemId(finalAddress);
    TAOTU_FUZZ_CHECK(id.size() <= 20);
    TAOTU_FUZZ_CHECK(std::all_of(
        id.begin(), id.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }));
    if (!id.empty()) {
        const item::MtopCall call = item::itemDataCall(id);
        TAOTU_FUZZ_CHECK(call.data.find(id) != std::string::npos);
        const std::string address = item::mtopAddress(call, item::mtopToken(body), 1);
        TAOTU_FUZZ_CHECK(address.starts_with(sites::marketplaceApi().base));
        // Nothing of the token or the data can break the address apart.
        TAOTU_FUZZ_CHECK(std::none_of(address.begin(), address.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u <= 0x20 || u >= 0x7F || c == '#' || c == '"';
        }));
    }
    return 0;
}
