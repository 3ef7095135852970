#include "runtime/regex.h"

#include <boost/regex.hpp>

namespace taotu::runtime
{

struct RegexPattern::Impl {
    boost::regex expression;
};

RegexPattern::RegexPattern() = default;
RegexPattern::~RegexPattern() = default;
RegexPattern::RegexPattern(RegexPattern&&) noexcept = default;
RegexPattern& RegexPattern::operator=(RegexPattern&&) noexcept = default;

bool RegexPattern::valid() const
{
    return m_impl != nullptr;
}

RegexPattern RegexCompile(std::string_view pattern)
{
    RegexPattern compiled;
    try {
        auto impl = std::make_unique<RegexPattern::Impl>();
        // Perl syntax with no modifiers: "." matches CR and LF as long as the search does not pass
        // match_not_dot_newline, which is what lets a harvested address span a line break.
        impl->expression.assign(pattern.data(), pattern.data() + pattern.size(),
                                boost::regex::perl);
        compiled.m_impl = std::move(impl);
    } catch (...) {
        // boost::regex_error for a malformed pattern, bad_alloc for a huge one: both give a
        // pattern that matches nothing.
    }
    return compiled;
}

std::vector<RegexMatch> RegexSearchAll(const RegexPattern& pattern, std::string_view t)
{
    std::vector<RegexMatch> matches;
    if (!pattern.valid())
        return matches;
    const boost::regex& expression = pattern.impl()->expression;
    const char* const begin = t.data();
    const char* const end = t.data() + t.size();
    const char* from = begin;
    try {
        boost::cmatch found;
        while (from <= end) {
            // The bytes before the start are part of the text, so "\b" and "^" see them.
            const auto flags = from == begin ? boost::match_default
                                             : boost::match_default | boost::match_prev_avail;
            if (!boost::regex_search(from, end, found, expression, flags))
                break;
            RegexMatch match;
            match.offset = static_cast<std::size_t>(found[0].first - begin);
            match.length = static_cast<std::size_t>(found[0].second - found[0].first);
            match.groups.reserve(found.size() > 0 ? found.size() - 1 : 0);
            for (std::size_t i = 1; i < found.size(); ++i) {
                // A group that took no part in the match has no position in t.
                if (found[i].matched)
                    match.groups.emplace_back(static_cast<std::size_t>(found[i].first - begin),
                                              static_cast<std::size_t>(found[i].length()));
                else
                    match.groups.emplace_back(std::string_view::npos, 0);
            }
            matches.push_back(std::move(match));
            from = found[0].second;
            // An empty match would be found again at the same place for ever.
            if (found[0].first == found[0].second) {
                if (from == end)
                    break;
                ++from;
            }
        }
    } catch (...) {
        // Boost gives up on a search whose backtracking exceeds its bounds; what was found before
        // that search stands.
    }
    return matches;
}

GbkText RegexMatchText(const RegexMatch& match, std::string_view t)
{
    if (match.offset > t.size())
        return {};
    return GbkText(t.substr(match.offset, match.length));
}

TextList RegexMatchTexts(const RegexPattern& pattern, std::string_view t)
{
    TextList texts;
    for (const RegexMatch& match : RegexSearchAll(pattern, t))
        texts.push_back(RegexMatchText(match, t));
    return texts;
}

} // namespace taotu::runtime
