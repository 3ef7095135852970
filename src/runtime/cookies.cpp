#include "runtime/cookies.h"

#include <cctype>

#include "runtime/text.h"

namespace taotu::runtime
{

namespace
{

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

bool isFlag(std::string_view field)
{
    return field == "TRUE" || field == "FALSE";
}

bool isExpiry(std::string_view field)
{
    if (field.empty() || field.size() > 20)
        return false;
    std::size_t i = field[0] == '-' ? 1 : 0;
    if (i == field.size())
        return false;
    for (; i < field.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(field[i])))
            return false;
    return true;
}

// A cookie name or value must not smuggle a header line or a field of its own into the request.
bool isCleanToken(std::string_view field)
{
    for (char c : field) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == ';')
            return false;
    }
    return true;
}

bool isDomain(std::string_view field)
{
    if (field.empty())
        return false;
    for (char c : field)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            return false;
    return true;
}

// Why a cookie line is malformed; empty when it is sound.
std::string checkLine(std::string_view line)
{
    std::string_view domainPart = line;
    if (line.rfind(kHttpOnlyPrefix, 0) == 0)
        domainPart.remove_prefix(kHttpOnlyPrefix.size());
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    while (true) {
        const auto tab = domainPart.find('\t', from);
        fields.push_back(domainPart.substr(from, tab - from));
        if (tab == std::string_view::npos)
            break;
        from = tab + 1;
    }
    // Some exporters leave the last tab off a cookie with an empty value.
    if (fields.size() == 6)
        fields.emplace_back();
    if (fields.size() != 7)
        return "expected 7 tab-separated fields, found " + std::to_string(fields.size());
    if (!isDomain(fields[0]))
        return "the domain is not a host name";
    if (!isFlag(fields[1]))
        return "the subdomain flag is neither TRUE nor FALSE";
    if (fields[2].empty() || fields[2][0] != '/' || !isCleanToken(fields[2]))
        return "the path does not begin with /";
    if (!isFlag(fields[3]))
        return "the secure flag is neither TRUE nor FALSE";
    if (!isExpiry(fields[4]))
        return "the expiry is not a number";
    if (fields[5].empty() || !isCleanToken(fields[5]) || fields[5].find('=') != std::string::npos)
        return "the cookie name is empty or holds a control character, \";\" or \"=\"";
    if (!isCleanToken(fields[6]))
        return "the cookie value holds a control character or \";\"";
    return {};
}

} // namespace

CookieFile ParseCookieFile(std::string_view text)
{
    CookieFile file;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    int number = 0;
    std::size_t from = 0;
    while (from <= text.size()) {
        const auto end = text.find('\n', from);
        std::string_view line = text.substr(from, end - from);
        from = end == std::string_view::npos ? text.size() + 1 : end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::string_view trimmed = line;
        while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t'))
            trimmed.remove_prefix(1);
        if (trimmed.empty())
            continue;
        if (trimmed.front() == '#' && trimmed.rfind(kHttpOnlyPrefix, 0) != 0)
            continue;
        if (std::string reason = checkLine(trimmed); !reason.empty()) {
            file.lines.clear();
            file.badLine = number;
            file.reason = std::move(reason);
            return file;
        }
        file.lines.emplace_back(trimmed);
    }
    return file;
}

} // namespace taotu::runtime
