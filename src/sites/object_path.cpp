#include "sites/object_path.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace taotu::sites
{

using nlohmann::json;

namespace
{

constexpr std::size_t kMaxAddressBytes = 2000;

struct Step {
    enum class Kind { Member, Elements, Each, Nothing } kind = Kind::Member;
    std::string name;            // Member, Elements: the member name
    bool filtered = false;       // Each: only the objects that have the member filterKey ...
    std::string filterKey;       //
    bool filterHasValue = false; // ... holding the text filterValue, when set
    std::string filterValue;
};

std::vector<Step> parsePath(std::string_view path)
{
    std::vector<Step> steps;
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t end = at;
        int bracket = 0;
        while (end < path.size() && (bracket > 0 || path[end] != '.')) {
            if (path[end] == '[')
                ++bracket;
            else if (path[end] == ']' && bracket > 0)
                --bracket;
            ++end;
        }
        const std::string_view segment = path.substr(at, end - at);
        at = end + 1;
        if (segment.empty())
            continue;
        if (segment.front() == '*') {
            Step each;
            each.kind = Step::Kind::Each;
            std::string_view filter = segment.substr(1);
            if (!filter.empty() &&
                !(filter.size() > 2 && filter.front() == '[' && filter.back() == ']')) {
                // No filter this language knows: the step names nothing, rather than everything.
                each.kind = Step::Kind::Nothing;
            } else if (!filter.empty()) {
                filter = filter.substr(1, filter.size() - 2);
                const std::size_t eq = filter.find('=');
                each.filtered = true;
                each.filterKey = std::string(filter.substr(0, eq));
                if (eq != std::string_view::npos) {
                    each.filterHasValue = true;
                    each.filterValue = std::string(filter.substr(eq + 1));
                }
            }
            steps.push_back(std::move(each));
        } else if (segment.size() > 2 && segment.ends_with("[]")) {
            Step elements;
            elements.kind = Step::Kind::Elements;
            elements.name = std::string(segment.substr(0, segment.size() - 2));
            steps.push_back(std::move(elements));
        } else {
            Step member;
            member.name = std::string(segment);
            steps.push_back(std::move(member));
        }
    }
    return steps;
}

bool passesFilter(const json& value, const Step& step)
{
    if (!step.filtered)
        return true;
    if (!value.is_object())
        return false;
    const auto it = value.find(step.filterKey);
    if (it == value.end())
        return false;
    return !step.filterHasValue ||
           (it->is_string() && it->get_ref<const std::string&>() == step.filterValue);
}

} // namespace

std::vector<const json*> objectValuesAt(const json& root, std::string_view path)
{
    std::vector<const json*> current{&root};
    for (const Step& step : parsePath(path)) {
        std::vector<const json*> next;
        for (const json* value : current) {
            if (step.kind == Step::Kind::Nothing)
                break;
            if (step.kind == Step::Kind::Each) {
                if (value->is_array() || value->is_object())
                    for (const json& member : *value)
                        if (passesFilter(member, step))
                            next.push_back(&member);
                continue;
            }
            if (!value->is_object())
                continue;
            const auto it = value->find(step.name);
            if (it == value->end())
                continue;
            if (step.kind == Step::Kind::Member)
                next.push_back(&*it);
            else if (it->is_array())
                for (const json& element : *it)
                    next.push_back(&element);
        }
        current = std::move(next);
        if (current.empty())
            break;
    }
    return current;
}

bool breaksAddress(unsigned char c)
{
    return c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' ||
           c == '{' || c == '}';
}

std::optional<std::string> objectAddress(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    std::string address(text);
    if (address.starts_with("//"))
        address = "https:" + address;
    if (!address.starts_with("https://") && !address.starts_with("http://"))
        return std::nullopt;
    if (address.size() > kMaxAddressBytes)
        return std::nullopt;
    if (std::any_of(address.begin(), address.end(),
                    [](char c) { return breaksAddress(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    return address;
}

} // namespace taotu::sites
