#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>
#include <string>

#include "app/desktop.h"
#include "runtime/encoding.h"
#include "runtime/files.h"

// The user's folders as the Windows shell names them (its known folders), in the program's own
// path form: GBK with forward slashes, which every Windows file function takes as separators.

namespace taotu::app
{

using namespace runtime;

namespace
{

GbkText knownFolder(const KNOWNFOLDERID& id)
{
    PWSTR wide = nullptr;
    if (FAILED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &wide)) || wide == nullptr) {
        CoTaskMemFree(wide);
        return {};
    }
    std::wstring path(wide);
    CoTaskMemFree(wide);
    // The separators go before the conversion: in GBK a backslash byte can be a character's
    // second byte.
    for (wchar_t& c : path)
        if (c == L'\\')
            c = L'/';
    while (path.size() > 3 && path.back() == L'/')
        path.pop_back();
    const int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path.data(),
                            static_cast<int>(path.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                        utf8.data(), size, nullptr, nullptr);
    const auto gbk = Utf8ToGbk(utf8);
    return gbk ? *gbk : GbkText();
}

bool isFolder(const GbkText& path)
{
    return !path.empty() && FolderExists(path);
}

} // namespace

GbkText HomeFolder()
{
    return knownFolder(FOLDERID_Profile);
}

GbkText SystemFolder()
{
    const GbkText appData = knownFolder(FOLDERID_RoamingAppData);
    if (appData.empty())
        return {};
    GbkText folder = PathJoin(appData, "taotu");
    if (!FolderEnsure(folder))
        return {};
    return folder;
}

GbkText PicturesFolder()
{
    for (const KNOWNFOLDERID* id : {&FOLDERID_Pictures, &FOLDERID_Desktop})
        if (GbkText folder = knownFolder(*id); isFolder(folder))
            return folder;
    return {};
}

} // namespace taotu::app
