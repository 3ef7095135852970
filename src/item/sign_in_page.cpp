#include "item/sign_in_page.h"

#include <algorithm>
#include <string>
#include <vector>

#include "item/data_object.h"
#include "item/page_regions.h"
#include "runtime/text.h"
#include "sites/sites.h"

namespace taotu::item
{

namespace
{

bool holdsAny(std::string_view text, const std::vector<std::string_view>& marks)
{
    return std::any_of(marks.begin(), marks.end(), [text](std::string_view mark) {
        return text.find(mark) != std::string_view::npos;
    });
}

// The address without its query and fragment: an item address may carry a check's token in its
// query after the check was passed.
std::string_view pathOf(std::string_view address)
{
    return address.substr(0, address.find_first_of("?#"));
}

// A gallery mark of any page generation: its recognition markers and its region markers name
// parts that only an item page has.
bool holdsGallery(std::string_view page)
{
    if (itemRegionsOf(page))
        return true;
    for (const sites::TaggedPageGeneration& tagged : sites::pageGenerations()) {
        for (std::string_view mark : tagged.generation->recognisedBy)
            if (!mark.empty() && page.find(mark) != std::string_view::npos)
                return true;
        for (const sites::RegionRule& rule : tagged.generation->regions)
            if (!rule.marker.empty() && page.find(rule.marker) != std::string_view::npos)
                return true;
    }
    return false;
}

// The page's title ends in what a marketplace appends to its item pages' titles, in the GBK of
// the live pages or the UTF-8 of a saved copy. Read byte by byte: the page may be either.
bool holdsItemTitle(std::string_view page)
{
    const std::size_t open = page.find("<title>");
    if (open == std::string_view::npos)
        return false;
    std::string_view title = page.substr(open + 7);
    title = title.substr(0, title.find("</title>"));
    while (!title.empty() && (title.back() == ' ' || title.back() == '\n' || title.back() == '\r' ||
                              title.back() == '\t'))
        title.remove_suffix(1);
    auto endsIn = [title](std::string_view suffix) {
        return title.size() > suffix.size() && title.ends_with(suffix);
    };
    for (const runtime::GbkText& suffix : sites::titleSuffixes())
        if (endsIn(suffix))
            return true;
    for (const sites::Site& row : sites::table())
        for (std::string_view suffix : row.titleSuffixes)
            if (endsIn(suffix))
                return true;
    return false;
}

} // namespace

bool HoldsItem(std::string_view page)
{
    return holdsGallery(page) || holdsItemTitle(page) ||
           readPageDataObject(page).status == DataObjectStatus::Found;
}

bool IsSignInPage(std::string_view finalAddress, std::string_view page)
{
    const std::vector<std::string_view> loginHosts = sites::loginHosts();
    if (std::find(loginHosts.begin(), loginHosts.end(), sites::hostOf(finalAddress)) !=
        loginHosts.end())
        return true;
    if (holdsAny(pathOf(finalAddress), sites::checkAddressMarks()))
        return true;
    const std::vector<std::string_view> marks = sites::signInPageMarks();
    if (!holdsAny(finalAddress, marks) && !holdsAny(page, marks))
        return false;
    return !HoldsItem(page);
}

} // namespace taotu::item
