#include "lines/marketplace_api.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/text_catalogue.h"
#include "item/data_object.h"
#include "item/page_forms.h"
#include "runtime/cookies.h"
#include "runtime/digest.h"
#include "runtime/encoding.h"
#include "sites/sites.h"

namespace taotu::item
{

using nlohmann::json;

namespace
{

// What the first ret code of an answer means. The marketplace spells "expired" as EXOIRED in one
// of its codes; both spellings are listed.
struct RetRule {
    std::string_view code;
    MtopVerdict verdict;
};
constexpr RetRule kRetRules[] = {
    {"SUCCESS", MtopVerdict::Success},
    {"FAIL_SYS_TOKEN_EMPTY", MtopVerdict::TokenRefresh},
    {"FAIL_SYS_TOKEN_EXOIRED", MtopVerdict::TokenRefresh},
    {"FAIL_SYS_TOKEN_EXPIRED", MtopVerdict::TokenRefresh},
    {"RGV587_ERROR", MtopVerdict::Blocked},
    {"FAIL_SYS_USER_VALIDATE", MtopVerdict::Blocked},
    {"FAIL_SYS_SESSION_EXPIRED", MtopVerdict::Blocked},
};

// A ret text longer than this is cut for the log: it comes from the network.
constexpr std::size_t kMaxRetBytes = 300;

std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

using sites::hostOf;

bool isCheckAddress(std::string_view address)
{
    if (address.empty())
        return false;
    const sites::ApiProfile& api = sites::marketplaceApi();
    const std::string host = hostOf(address);
    for (std::string_view prefix : api.checkHostPrefixes)
        if (host.starts_with(prefix))
            return true;
    const std::string lower = lowered(address);
    return std::any_of(
        api.checkPathMarks.begin(), api.checkPathMarks.end(),
        [&](std::string_view mark) { return lower.find(mark) != std::string::npos; });
}

// Cut at a character boundary of the UTF-8 text.
std::string shortened(std::string text)
{
    if (text.size() <= kMaxRetBytes)
        return text;
    std::size_t cut = kMaxRetBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text + "...";
}

// The first JSON object of an answer, plain or inside an mtopjsonp…(…) wrapper.
std::optional<json> answerObject(std::string_view body)
{
    const std::size_t start = body.find('{');
    if (start == std::string_view::npos)
        return std::nullopt;
    const std::size_t length = jsonValueLength(body, start);
    if (length == 0)
        return std::nullopt;
    try {
        json object = json::parse(body.substr(start, length));
        if (object.is_object())
            return object;
    } catch (const json::exception&) {
    }
    return std::nullopt;
}

// The Netscape fields of a cookie line (the "#HttpOnly_" mark kept on the domain); fewer than
// seven when the line is no cookie.
std::vector<std::string_view> cookieFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    while (true) {
        const auto tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab - from));
        if (tab == std::string_view::npos)
            break;
        from = tab + 1;
    }
    if (fields.size() == 6)
        fields.emplace_back();
    return fields;
}

std::optional<std::string> cookieLineValue(const std::vector<std::string>& lines,
                                           std::string_view name)
{
    for (const std::string& line : lines) {
        const auto fields = cookieFields(line);
        if (fields.size() == 7 && fields[5] == name)
            return std::string(fields[6]);
    }
    return std::nullopt;
}

// An attribute of the Set-Cookie header that sets the named cookie ("Domain", "Path").
std::optional<std::string> setCookieAttribute(const std::vector<std::string>& setCookies,
                                              std::string_view name, std::string_view attribute)
{
    std::optional<std::string> found;
    for (const std::string& header : setCookies) {
        std::string_view rest = header;
        const std::string_view pair = rest.substr(0, rest.find(';'));
        const auto eq = pair.find('=');
        if (eq == std::string_view::npos || trimmed(pair.substr(0, eq)) != name)
            continue;
        found.reset();
        while (rest.find(';') != std::string_view::npos) {
            rest.remove_prefix(rest.find(';') + 1);
            const std::string_view piece = trimmed(rest.substr(0, rest.find(';')));
            const auto at = piece.find('=');
            if (at != std::string_view::npos &&
                lowered(trimmed(piece.substr(0, at))) == lowered(attribute))
                found = std::string(trimmed(piece.substr(at + 1)));
        }
    }
    return found;
}

std::int64_t epochMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::string apiItemId(std::string_view address)
{
    const sites::Site* site = sites::siteOfAddress(address);
    if (site == nullptr || site->api == nullptr ||
        !(address.starts_with("http://") || address.starts_with("https://")))
        return {};
    // An item number longer than this is no item number (and would not fit the API's).
    return queryItemNumber(address, 20);
}

std::string apiReferer(std::string_view address)
{
    const std::string host = hostOf(address);
    return host.empty() ? std::string(sites::marketplaceApi().fallbackReferer)
                        : "https://" + host + "/";
}

MtopCall itemDataCall(std::string_view itemId)
{
    // ordered_json keeps the members in the order the web client sends them.
    nlohmann::ordered_json ex;
    ex["id"] = itemId;
    nlohmann::ordered_json data;
    data["id"] = itemId;
    data["detail_v"] = "3.3.2";
    data["exParams"] = ex.dump();
    const sites::ApiProfile& api = sites::marketplaceApi();
    return {std::string(api.itemDataApi), std::string(api.itemDataVersion), data.dump()};
}

MtopCall descriptionCall(std::string_view itemId)
{
    nlohmann::ordered_json data;
    data["id"] = itemId;
    data["type"] = "1";
    const sites::ApiProfile& api = sites::marketplaceApi();
    return {std::string(api.descriptionApi), std::string(api.descriptionVersion), data.dump()};
}

std::string mtopToken(std::string_view cookieValue)
{
    return std::string(cookieValue.substr(0, cookieValue.find('_')));
}

std::string mtopSign(std::string_view token, std::string_view t, std::string_view data)
{
    return runtime::Md5Hex(runtime::TxtJoin(token, "&", t, "&", sites::apiAppKey(), "&", data));
}

std::string mtopAddress(const MtopCall& call, std::string_view token, std::int64_t t)
{
    const std::string time = std::to_string(t);
    return runtime::TxtJoin(sites::marketplaceApi().base, call.api, "/", call.version,
                            "/?jsv=2.7.2&appKey=", sites::apiAppKey(), "&t=", time,
                            "&sign=", mtopSign(token, time, call.data), "&api=", call.api,
                            "&v=", call.version,
                            "&type=json&dataType=json&data=", runtime::QueryComponent(call.data));
}

MtopAnswer classifyMtopAnswer(std::string_view body, std::string_view finalAddress)
{
    // Our own words for an answer that is none, in the catalogue's language like the rest of
    // the log; a ret the marketplace gives is its own text.
    const auto& t = app::texts();
    const auto words = [](std::string_view gbk) { return runtime::GbkToUtf8Lossy(gbk); };
    MtopAnswer answer;
    const std::optional<json> object = answerObject(body);
    if (!object) {
        if (isCheckAddress(finalAddress)) {
            answer.verdict = MtopVerdict::Blocked;
            answer.ret = shortened(words(t.apiSentToCheckOpen) + hostOf(finalAddress) +
                                   words(t.apiSentToCheckClose));
        } else {
            answer.ret = words(t.apiNoAnswer);
        }
        return answer;
    }
    std::string code;
    if (auto ret = object->find("ret"); ret != object->end() && ret->is_array()) {
        for (const json& piece : *ret) {
            if (!piece.is_string())
                continue;
            const std::string& text = piece.get_ref<const std::string&>();
            if (answer.ret.empty())
                code = text.substr(0, text.find("::"));
            else
                answer.ret += "; ";
            answer.ret += text;
        }
    }
    answer.ret = shortened(answer.ret.empty() ? words(t.apiNoRet) : answer.ret);
    for (const RetRule& rule : kRetRules) {
        if (code == rule.code) {
            answer.verdict = rule.verdict;
            return answer;
        }
    }
    std::string checkAddress(finalAddress);
    if (auto data = object->find("data"); data != object->end() && data->is_object())
        if (auto url = data->find("url"); url != data->end() && url->is_string())
            checkAddress = url->get<std::string>();
    if (isCheckAddress(checkAddress) || isCheckAddress(finalAddress))
        answer.verdict = MtopVerdict::Blocked;
    return answer;
}

std::optional<std::string> setCookieValue(const std::vector<std::string>& setCookies,
                                          std::string_view name)
{
    std::optional<std::string> value;
    for (const std::string& header : setCookies) {
        const std::string_view pair = std::string_view(header).substr(0, header.find(';'));
        const auto eq = pair.find('=');
        if (eq != std::string_view::npos && trimmed(pair.substr(0, eq)) == name)
            value = std::string(trimmed(pair.substr(eq + 1)));
    }
    return value;
}

MarketplaceApi::Pacer MarketplaceApi::systemPacer()
{
    Pacer pacer;
    pacer.now = [] { return std::chrono::steady_clock::now(); };
    pacer.sleep = [](std::chrono::milliseconds duration, const std::atomic<bool>* cancel) {
        // In short steps, so that a stopped batch does not wait out the whole pause.
        const auto until = std::chrono::steady_clock::now() + duration;
        while (cancel == nullptr || !cancel->load()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= until)
                break;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                until - now, std::chrono::milliseconds(100)));
        }
    };
    return pacer;
}

MarketplaceApi::MarketplaceApi(const std::vector<std::string>& cookieLines,
                               std::chrono::milliseconds pause, Pacer pacer)
    : m_pause(pause), m_pacer(std::move(pacer)), m_cookieLines(cookieLines)
{
    if (std::optional<std::string> value = cookieLineValue(m_cookieLines, kTokenCookie))
        m_token = mtopToken(*value);
}

void MarketplaceApi::beginItem(const std::atomic<bool>* cancel)
{
    std::chrono::milliseconds wait{0};
    {
        std::lock_guard lock(m_mutex);
        if (!m_lastAnswer)
            return;
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_pacer.now() - *m_lastAnswer);
        wait = m_pause - elapsed;
    }
    if (wait.count() > 0)
        m_pacer.sleep(wait, cancel);
}

MarketplaceApi::Result MarketplaceApi::call(const MtopCall& call,
                                            runtime::WebRequestOptions options)
{
    std::lock_guard lock(m_mutex);
    Result result;
    for (int attempt = 0; attempt < 2; ++attempt) {
        options.cookies.clear();
        for (const auto& [name, line] : m_refreshed)
            options.cookies.push_back(line);
        runtime::WebResult web =
            runtime::WebGet(mtopAddress(call, m_token, epochMilliseconds()), options);
        m_lastAnswer = m_pacer.now();
        const MtopAnswer answer = classifyMtopAnswer(web.body, web.finalAddress);
        result.body = std::move(web.body);
        result.verdict = answer.verdict;
        result.ret = answer.ret;
        const std::vector<std::string> setCookies = std::move(web.setCookies);
        result.transfer = std::move(web);
        result.transfer.body.clear();
        if (!result.transfer.ok && answer.verdict != MtopVerdict::Blocked) {
            result.verdict = MtopVerdict::Failed;
            result.ret = result.transfer.error.empty() ? answer.ret : result.transfer.error;
            return result;
        }
        if (answer.verdict != MtopVerdict::TokenRefresh)
            return result;
        if (attempt == 1 || !takeRefreshedToken(setCookies)) {
            result.verdict = MtopVerdict::Failed;
            return result;
        }
    }
    return result;
}

bool MarketplaceApi::takeRefreshedToken(const std::vector<std::string>& setCookies)
{
    const std::optional<std::string> tokenValue = setCookieValue(setCookies, kTokenCookie);
    if (!tokenValue || mtopToken(*tokenValue).empty())
        return false;
    std::map<std::string, std::string> refreshed;
    for (std::string_view name : {kTokenCookie, kTokenKeyCookie}) {
        const std::optional<std::string> value = setCookieValue(setCookies, name);
        if (!value)
            continue;
        // In the place of the user's own cookie of that name, so that only the new one is sent.
        std::string line;
        for (const std::string& own : m_cookieLines) {
            const auto fields = cookieFields(own);
            if (fields.size() == 7 && fields[5] == name) {
                line = runtime::TxtJoin(fields[0], "\t", fields[1], "\t", fields[2], "\t",
                                        fields[3], "\t", fields[4]);
                break;
            }
        }
        if (line.empty()) {
            std::string domain =
                setCookieAttribute(setCookies, name, "Domain")
                    .value_or(std::string(sites::marketplaceApi().tokenCookieDomain));
            if (!domain.starts_with("."))
                domain.insert(0, ".");
            const std::string path = setCookieAttribute(setCookies, name, "Path").value_or("/");
            line = runtime::TxtJoin(domain, "\tTRUE\t", path, "\tFALSE\t0");
        }
        line = runtime::TxtJoin(line, "\t", name, "\t", *value);
        // A value that no cookies file could hold must not reach the request either.
        const runtime::CookieFile checked = runtime::ParseCookieFile(line);
        if (checked.badLine != 0 || checked.lines.size() != 1) {
            if (name == kTokenCookie)
                return false;
            continue;
        }
        refreshed[std::string(name)] = checked.lines.front();
    }
    for (auto& [name, line] : refreshed)
        m_refreshed[name] = std::move(line);
    m_token = mtopToken(*tokenValue);
    return true;
}

} // namespace taotu::item
