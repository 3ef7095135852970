#include "sites/object_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace taotu::sites
{
namespace
{

using nlohmann::json;

// What a path names, each value as compact JSON, in order.
std::vector<std::string> named(const json& root, std::string_view path)
{
    std::vector<std::string> out;
    for (const json* value : objectValuesAt(root, path))
        out.push_back(value->dump());
    return out;
}

TEST(ObjectPath, EveryStepAndFilterOfThePathLanguage)
{
    const json object = json::parse(R"({
        "item": {"title": "T", "images": ["a", "b"], "n": 7},
        "list": [{"url": "u1"}, {"url": "u2", "type": "x"}],
        "data": {
            "1": {"componentType": "@ali/od.title", "data": {"title": "offer"}},
            "2": {"componentType": "@ali/od.gallery", "data": {"video": {"videoUrl": "v"}}},
            "3": {"kind": "props", "data": {"title": 3}},
            "4": "not an object"
        },
        "": {"empty": "named"}
    })");
    struct Case {
        const char* path;
        std::vector<std::string> values;
    };
    const std::vector<Case> cases = {
        {"item.title", {R"("T")"}},
        {"item.images[]", {R"("a")", R"("b")"}},
        {"item.images.*", {R"("a")", R"("b")"}},
        {"list[].url", {R"("u1")", R"("u2")"}},
        {"list.*[type=x].url", {R"("u2")"}},
        {"data.*.data.title", {R"("offer")", "3"}},
        {"data.*.data.video.videoUrl", {R"("v")"}},
        // A "." inside a filter's brackets belongs to the filter.
        {"data.*[componentType=@ali/od.title].data.title", {R"("offer")"}},
        {"data.*[componentType=@ali/od].data.title", {}},
        // A filter without "=" keeps the objects that have the member, whatever it holds.
        {"data.*[kind].data.title", {"3"}},
        {"data.*[componentType].data.title", {R"("offer")"}},
        {"data.*[missing].data", {}},
        // A filter's value is a text: a number never equals it.
        {"list.*[url=7]", {}},
        // The empty path is the object itself; empty steps are none.
        {"", {object.dump()}},
        {"item..title", {R"("T")"}},
        {".item.title.", {R"("T")"}},
        // A step that meets the wrong kind of value names nothing.
        {"item.title.more", {}},
        {"item.title[]", {}},
        {"item[]", {}},
        {"list.url", {}},
        {"item.n.*", {}},
        {"nothing.here", {}},
        // "[]" alone is a plain member name; a "*" with no filter this language knows names
        // nothing.
        {"[]", {}},
        {"data.*[kind", {}},
        {"data.*kind", {}},
        {"data.*[]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(named(object, c.path), c.values);
    }
}

TEST(ObjectPath, AnObjectAddressIsAnAbsoluteWebAddressOrNone)
{
    struct Case {
        std::string text;
        std::optional<std::string> address;
    };
    const std::vector<Case> cases = {
        {"https://img.alicdn.com/a.jpg", "https://img.alicdn.com/a.jpg"},
        {"http://img.alicdn.com/a.jpg", "http://img.alicdn.com/a.jpg"},
        {"//img.alicdn.com/a.jpg", "https://img.alicdn.com/a.jpg"},
        {" \t//img.alicdn.com/a.jpg\t ", "https://img.alicdn.com/a.jpg"},
        {"https://img.alicdn.com/图.jpg", "https://img.alicdn.com/图.jpg"},
        {"img.alicdn.com/a.jpg", std::nullopt},
        {"ftp://img.alicdn.com/a.jpg", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"", std::nullopt},
        {"https://img.alicdn.com/a b.jpg", std::nullopt},
        {"https://img.alicdn.com/a\".jpg", std::nullopt},
        {"https://img.alicdn.com/a'.jpg", std::nullopt},
        {"https://img.alicdn.com/<a>.jpg", std::nullopt},
        {"https://img.alicdn.com/a\\.jpg", std::nullopt},
        {"https://img.alicdn.com/{a}.jpg", std::nullopt},
        {"https://img.alicdn.com/a\n.jpg", std::nullopt},
        {std::string("https://img.alicdn.com/a\0.jpg", 30), std::nullopt},
        {"https://img.alicdn.com/" + std::string(1977, 'a'),
         "https://img.alicdn.com/" + std::string(1977, 'a')},
        {"https://img.alicdn.com/" + std::string(1978, 'a'), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(objectAddress(c.text), c.address);
    }
}

} // namespace
} // namespace taotu::sites
