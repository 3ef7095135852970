#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/text.h"
#include "runtime/web.h"

// The marketplace's own API (mtop), which answers a logged-in browser session with an item's data
// object and its description. Every request is signed with the session's token, the _m_h5_tk
// cookie; the API hands out a fresh token when the old one is missing or stale. Accounts and
// addresses that send bursts get blocked, so requests go one at a time with a pause between
// items, and a request for a human check (a slider, a login) stops the batch instead of being
// answered.

namespace taotu::item
{

using runtime::ByteBlock;

inline constexpr std::string_view kTokenCookie = "_m_h5_tk";
inline constexpr std::string_view kTokenKeyCookie = "_m_h5_tk_enc";

// One API call: its name, version and data (compact JSON).
struct MtopCall {
    std::string api;
    std::string version;
    std::string data;
};

// The item number of an item page address of a site the API answers for: its "id" query parameter
// when that is all digits. Empty for any other address.
std::string apiItemId(std::string_view address);

// The Referer an API call for the item of this page address goes out with: the page's origin.
std::string apiReferer(std::string_view address);

// The item's data object and description calls, as the sites table names them.
MtopCall itemDataCall(std::string_view itemId);
MtopCall descriptionCall(std::string_view itemId);

// The token in a _m_h5_tk cookie value: the text up to its first "_" (all of it without one).
std::string mtopToken(std::string_view cookieValue);
// md5(token & t & appKey & data) as 32 lowercase hexadecimal digits; the key is
// sites::apiAppKey().
std::string mtopSign(std::string_view token, std::string_view t, std::string_view data);
// The request address of a call signed with token at t (milliseconds since 1970).
std::string mtopAddress(const MtopCall& call, std::string_view token, std::int64_t t);

enum class MtopVerdict {
    Success,      // ret says SUCCESS: the data is the answer
    TokenRefresh, // the token is missing or stale; the answer sets a new one
    Blocked,      // the marketplace wants a human check or a new login
    Failed,       // any other answer, or no answer at all
};

struct MtopAnswer {
    MtopVerdict verdict = MtopVerdict::Failed;
    std::string ret; // the answer's ret text, or why it is no answer; UTF-8, for the log
};

// What an answer means. finalAddress is where it came from after redirects: a check page
// ("punish", "_____tmd_____") or a login host there, or named by the answer's data.url, blocks.
MtopAnswer classifyMtopAnswer(std::string_view body, std::string_view finalAddress);

// The value the latest Set-Cookie header of this cookie name gives; absent when none does.
std::optional<std::string> setCookieValue(const std::vector<std::string>& setCookies,
                                          std::string_view name);

// One session of API calls over the user's cookies, shared by every item of a batch.
// Thread-safe: calls from several threads go out one after another.
class MarketplaceApi
{
  public:
    // How the pause between items is measured and waited out; tests pass their own clock.
    struct Pacer {
        std::function<std::chrono::steady_clock::time_point()> now;
        // Waits for the duration, or less once cancel (when given) reads true.
        std::function<void(std::chrono::milliseconds, const std::atomic<bool>* cancel)> sleep;
    };
    static Pacer systemPacer();

    // cookieLines are the session's cookies as the cookies file gave them (Netscape lines); only
    // the token is read from them here, WebGet sends them all.
    MarketplaceApi(const std::vector<std::string>& cookieLines, std::chrono::milliseconds pause,
                   Pacer pacer = systemPacer());

    // Before an item's first call: waits until the pause has passed since the previous item's
    // last answer. The first item does not wait.
    void beginItem(const std::atomic<bool>* cancel);

    struct Result {
        MtopVerdict verdict = MtopVerdict::Failed;
        ByteBlock body;  // the answer as it came
        std::string ret; // the answer's ret text, or why it is no answer
        // The last request's transfer without its body: why it failed, when no answer arrived.
        runtime::WebResult transfer;
    };
    // One call, signed with the session's token. When the answer asks for a new token, the token
    // its Set-Cookie headers give is taken (and kept for the calls that follow) and the call is
    // signed and sent once more, once. options carry the batch's stop flag and the like.
    Result call(const MtopCall& call, runtime::WebRequestOptions options);

  private:
    bool takeRefreshedToken(const std::vector<std::string>& setCookies);

    std::mutex m_mutex; // one request at a time
    std::chrono::milliseconds m_pause;
    Pacer m_pacer;
    std::vector<std::string> m_cookieLines;
    std::string m_token;
    // Cookie lines replacing the session's token cookies once the API has handed out new ones,
    // by cookie name.
    std::map<std::string, std::string> m_refreshed;
    std::optional<std::chrono::steady_clock::time_point> m_lastAnswer;
};

} // namespace taotu::item
