#include "runtime/files.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>
#include <windows.h>

#include "runtime/encoding.h"

// Files on Windows: GBK paths become wide-character names (GBK to UTF-8 to UTF-16), so every name
// the file system can hold is reachable whatever the user's code page. Inside the program the
// separator stays "/", which no GBK character carries as a second byte; it becomes "\" only in
// the wide name handed to the system.

namespace taotu::runtime
{

namespace
{

// Strict conversion in two calls, one to measure and one to fill. MB_ERR_INVALID_CHARS makes
// malformed input fail instead of turning into replacement characters, which would name a
// different file.
std::optional<std::wstring> utf8ToWide(std::string_view utf8)
{
    std::wstring wide;
    // The system call rejects a length of zero, so empty text is answered here as a valid empty
    // result rather than as a failure.
    if (utf8.empty())
        return wide;
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                         static_cast<int>(utf8.size()), nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    wide.resize(static_cast<std::size_t>(size));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), size);
    return wide;
}

// The reverse of utf8ToWide, with the same two calls. A file name may hold an unpaired surrogate,
// which has no UTF-8 form; WC_ERR_INVALID_CHARS turns that into nullopt.
std::optional<std::string> wideToUtf8(std::wstring_view wide)
{
    std::string utf8;
    if (wide.empty())
        return utf8;
    const int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                            static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::nullopt;
    utf8.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                        utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// The wide file-system name of a GBK path; nullopt for the empty path, one holding a zero byte
// and one that does not convert, which every caller treats as a file that cannot be opened.
std::optional<std::wstring> systemName(std::string_view path)
{
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    const auto utf8 = GbkToUtf8(path);
    if (!utf8)
        return std::nullopt;
    auto wide = utf8ToWide(*utf8);
    if (!wide)
        return std::nullopt;
    // Done on the wide text, where a unit equal to a separator really is one; in GBK a backslash
    // byte can be the second half of a character. The later searches for the last separator look
    // for the backslash alone.
    for (wchar_t& c : *wide)
        if (c == L'/')
            c = L'\\';
    return wide;
}

// The system's error as the errno value the rest of the program reads.
int errnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
        return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    // FileLinkOrCopy takes ENOTSUP as the sign that the volume has no hard links and copies
    // instead, so moving these codes to another value would disable that fallback.
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
        return ENOTSUP;
    case ERROR_TOO_MANY_LINKS:
        return EMLINK;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    default:
        return EIO;
    }
}

// Sole owner of a system handle, closed on scope exit. INVALID_HANDLE_VALUE marks the empty state
// because that, not null, is what CreateFileW returns on failure.
class Handle
{
  public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() { closeNow(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    // Close errors matter for a written file: a full disk may only show up here.
    bool closeNow()
    {
        if (m_handle == INVALID_HANDLE_VALUE)
            return true;
        const HANDLE handle = m_handle;
        // Cleared before closing, so the destructor cannot close the same handle a second time,
        // even when CloseHandle fails.
        m_handle = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != 0;
    }

  private:
    HANDLE m_handle;
};

// On failure the cause is left in GetLastError, which the caller must read before making another
// system call. Empty input succeeds without any write.
bool writeFully(HANDLE file, std::string_view bytes)
{
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit count, so large blocks go out in pieces of at most 1 GiB: 2.5
        // GiB is written as 1, 1 and 0.5.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr))
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

constexpr std::wstring_view kTemporaryMark = L".part";
// Must equal the length of the text randomSuffix returns, and the digits there must stay
// lowercase, or isTemporaryName no longer recognises the names that temporarySibling builds.
constexpr std::size_t kTemporaryDigits = 16;

std::wstring randomSuffix()
{
    // One generator per thread, so no lock is needed. Uniqueness is not assumed: the writer
    // creates its file with CREATE_NEW and draws another suffix on a clash.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    uint64_t bits = generator();
    std::wstring out(16, L'0');
    // Sixteen digits of four bits use up the 64 bits exactly, lowest digit first: a value ending
    // in 0x2f starts the text with "f2".
    for (wchar_t& c : out) {
        c = kHex[bits & 0xF];
        bits >>= 4;
    }
    return out;
}

// "<name>.part<random>" beside the target, shortened to the file system's 255 units a name.
std::wstring temporarySibling(const std::wstring& target)
{
    static constexpr std::size_t kMaxComponent = 255;
    const std::wstring suffix = std::wstring(kTemporaryMark) + randomSuffix();
    const std::size_t slash = target.rfind(L'\\');
    const std::size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    std::wstring name = target.substr(nameStart);
    // The suffix takes 5 + 16 = 21 units, which leaves 234 for the name. A name of 240 units loses
    // its last 6, and the result is exactly 255.
    if (name.size() + suffix.size() > kMaxComponent)
        name.resize(kMaxComponent - suffix.size());
    return target.substr(0, nameStart) + name + suffix;
}

bool isTemporaryName(std::wstring_view name)
{
    const std::size_t tail = kTemporaryMark.size() + kTemporaryDigits;
    // At least one unit must precede the mark, so a file called just ".part" plus 16 digits is not
    // taken for a temporary.
    if (name.size() <= tail)
        return false;
    const std::wstring_view end = name.substr(name.size() - tail);
    if (end.substr(0, kTemporaryMark.size()) != kTemporaryMark)
        return false;
    return end.substr(kTemporaryMark.size()).find_first_not_of(L"0123456789abcdef") ==
           std::wstring_view::npos;
}

// The separator stays on the result: "C:\a.jpg" gives "C:\", whereas "C:" alone would mean the
// current folder of that drive. A bare name gives ".\".
std::wstring folderOf(const std::wstring& name)
{
    const std::size_t slash = name.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring(L".\\") : name.substr(0, slash + 1);
}

// Every entry of the folder but "." and "..", with whether it is a folder.
template <typename Visit> void eachEntry(const std::wstring& folder, Visit visit)
{
    std::wstring pattern = folder;
    // Accepts a folder with or without its final separator; the search needs "folder\*". A folder
    // that cannot be opened simply yields no visits.
    if (!pattern.empty() && pattern.back() != L'\\')
        pattern.push_back(L'\\');
    pattern.push_back(L'*');
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring_view name(found.cFileName);
        if (name == L"." || name == L"..")
            continue;
        // The visitor returns false to stop early. The name it receives points into the search
        // record, which the next step overwrites, so it must be copied if kept.
        if (!visit(name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0))
            break;
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

std::mutex g_cleanedMutex;
// Keyed by the folder's text as spelled, with its final backslash, so callers must pass that form
// for a folder to count as already cleaned.
std::set<std::wstring> g_cleanedFolders;

// Scans a folder at most once per process and spelling, holding the lock throughout, so a second
// writer waits until the scan is over before creating its temporary. A temporary that another
// process still has open was opened without sharing, so DeleteFileW fails on it and it stays.
void removeLeftoversOnce(const std::wstring& folder)
{
    std::lock_guard lock(g_cleanedMutex);
    if (!g_cleanedFolders.insert(folder).second)
        return;
    eachEntry(folder, [&](std::wstring_view name, bool isFolder) {
        // A folder whose name happens to look like a temporary is left alone.
        if (!isFolder && isTemporaryName(name)) {
            std::wstring path = folder;
            if (!path.empty() && path.back() != L'\\')
                path.push_back(L'\\');
            DeleteFileW((path + std::wstring(name)).c_str());
        }
        return true;
    });
}

// The wildcards of the POSIX shell, as the Linux build reads them: "*", "?" and "[..]" (with "!"
// or "^" for the complement and ranges), a backslash being an ordinary character.
bool wildcardMatches(std::wstring_view pattern, std::wstring_view name)
{
    // Recursive match over the whole name. Units are compared by value, so case counts here.
    if (pattern.empty())
        return name.empty();
    if (pattern[0] == L'*') {
        // Tries each possible length for the star, from nothing to the entire rest. For "*.jpg"
        // against "a.jpg", skipping 0 fails on "." against "a", and skipping 1 leaves ".jpg",
        // which matches.
        for (std::size_t skip = 0; skip <= name.size(); ++skip)
            if (wildcardMatches(pattern.substr(1), name.substr(skip)))
                return true;
        return false;
    }
    if (name.empty())
        return false;
    if (pattern[0] == L'?')
        return wildcardMatches(pattern.substr(1), name.substr(1));
    if (pattern[0] == L'[') {
        std::size_t at = 1;
        const bool negate = at < pattern.size() && (pattern[at] == L'!' || pattern[at] == L'^');
        if (negate)
            ++at;
        bool matched = false;
        const std::size_t first = at;
        // A "]" directly after the opening bracket or the negation is a member, not the end:
        // "[]a]" matches "]" or "a".
        while (at < pattern.size() && (pattern[at] != L']' || at == first)) {
            // A "-" forms a range only with an end before the closing bracket, so "[a-]" matches
            // "a" or "-".
            if (at + 2 < pattern.size() && pattern[at + 1] == L'-' && pattern[at + 2] != L']') {
                matched = matched || (name[0] >= pattern[at] && name[0] <= pattern[at + 2]);
                at += 3;
            } else {
                matched = matched || name[0] == pattern[at];
                ++at;
            }
        }
        if (at >= pattern.size()) // no closing bracket: "[" is itself
            return name[0] == L'[' && wildcardMatches(pattern.substr(1), name.substr(1));
        // Inverts the result for a negated set: with "[!a]" against "b", matched is false and
        // negate is true, so the unit is accepted and matching goes on after the bracket.
        return matched != negate && wildcardMatches(pattern.substr(at + 1), name.substr(1));
    }
    return pattern[0] == name[0] && wildcardMatches(pattern.substr(1), name.substr(1));
}

// Gives INVALID_FILE_ATTRIBUTES when the name cannot be looked up. That value has all bits set,
// the folder bit included, so callers must compare against it before testing a flag.
DWORD attributesOf(const std::wstring& name)
{
    return GetFileAttributesW(name.c_str());
}

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

// Returns an empty block both for an empty file and for any failure; a read error midway drops
// what was already read.
ByteBlock FileReadAll(std::string_view path)
{
    const auto name = systemName(path);
    if (!name)
        return {};
    // Sharing everything lets the open succeed while another handle is writing the file, and lets
    // others rename or delete it during the read.
    Handle file(CreateFileW(name->c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return {};
    ByteBlock content;
    LARGE_INTEGER size{};
    // The size only saves reallocations. The loop reads until it gets zero bytes, so a file that
    // grows or shrinks meanwhile is still read to its actual end.
    if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0)
        content.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[65536];
    while (true) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr))
            return {};
        if (got == 0)
            break;
        content.append(buffer, got);
    }
    return content;
}

// The writer keeps the C runtime's descriptor of its handle, and its names as the UTF-8 of the
// wide names, so that it holds the same members on every system.
FileStreamWriter::FileStreamWriter(std::string_view path)
{
    const auto name = path.empty() ? std::nullopt : systemName(path);
    if (!name) {
        m_error = path.empty() ? ENOENT : EILSEQ;
        return;
    }
    // A final separator leaves no file name. The temporary would then consist of the suffix alone,
    // which isTemporaryName does not recognise.
    if (name->back() == L'\\') {
        m_error = EISDIR;
        return;
    }
    // Must come before this writer creates its own temporary, so that the scan cannot meet it.
    removeLeftoversOnce(folderOf(*name));
    std::wstring temporary;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = temporarySibling(*name);
        // CREATE_NEW fails if the name is taken, so an existing file is never overwritten; only
        // that error leads to another attempt. Share mode 0 keeps others from opening the
        // half-written file.
        handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            m_error = errnoOf(GetLastError());
            return;
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        m_error = EEXIST;
        return;
    }
    const auto target = wideToUtf8(*name);
    const auto temporaryUtf8 = wideToUtf8(temporary);
    // Once this succeeds the descriptor owns the handle and _close releases both. If it fails, or
    // a name did not convert, the handle still belongs to this function and is closed below,
    // before the delete that an open handle would block.
    const int fd = target && temporaryUtf8
                       ? _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY)
                       : -1;
    if (fd < 0) {
        CloseHandle(handle);
        DeleteFileW(temporary.c_str());
        m_error = target && temporaryUtf8 ? EMFILE : EILSEQ;
        return;
    }
    // The members are set only after every step has succeeded, so a failed constructor leaves
    // nothing for discard to remove.
    m_target = *target;
    m_temporary = *temporaryUtf8;
    m_fd = fd;
}

// Drops the unfinished temporary and leaves the target untouched. After commit, or a second time,
// the descriptor is already -1 and nothing happens.
void FileStreamWriter::discard()
{
    if (m_fd >= 0) {
        _close(m_fd); // closes the handle with it
        m_fd = -1;
        if (const auto temporary = utf8ToWide(m_temporary))
            DeleteFileW(temporary->c_str());
    }
}

bool FileStreamWriter::write(std::string_view bytes)
{
    if (!ok())
        return false;
    // Writes go straight to the system handle, so the cause of a failure is in GetLastError and
    // not in errno.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(m_fd));
    if (!writeFully(handle, bytes)) {
        m_error = errnoOf(GetLastError());
        return false;
    }
    // Counts only blocks written in full; a block that failed partway adds nothing.
    m_size += bytes.size();
    return true;
}

bool FileStreamWriter::restart()
{
    if (!ok())
        return false;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(m_fd));
    LARGE_INTEGER start{};
    // SetEndOfFile cuts at the current position, so the move to the start has to come first.
    if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
        m_error = errnoOf(GetLastError());
        return false;
    }
    m_size = 0;
    return true;
}

bool FileStreamWriter::commit()
{
    if (!ok())
        return false;
    int error = 0;
    // Close errors matter: a full disk may only show up here.
    if (_close(m_fd) != 0)
        error = errno;
    // Cleared whatever _close returned, so a later discard neither closes the descriptor again nor
    // deletes anything.
    m_fd = -1;
    const auto temporary = utf8ToWide(m_temporary);
    const auto target = utf8ToWide(m_target);
    if (!temporary || !target) {
        m_error = EILSEQ;
        return false;
    }
    // The file must be closed by now, since its handle does not share deletion and would block the
    // rename. After a failed close the rename is skipped and the old target survives.
    if (error == 0 &&
        MoveFileExW(temporary->c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING) != 0)
        return true;
    // Read before DeleteFileW, which may replace the last error.
    m_error = error != 0 ? error : errnoOf(GetLastError());
    DeleteFileW(temporary->c_str());
    return false;
}

bool FileLinkOrCopy(std::string_view from, std::string_view to, int* failure)
{
    const auto source = systemName(from);
    const auto target = systemName(to);
    if (!source || !target) {
        if (failure != nullptr)
            *failure = EILSEQ;
        return false;
    }
    // The new name comes first in this call, the reverse of this function's own parameters.
    if (CreateHardLinkW(target->c_str(), source->c_str(), nullptr) != 0)
        return true;
    const int linkError = errnoOf(GetLastError());
    // Only a file system without links, or a link across volumes, falls back to a copy.
    if (linkError != EXDEV && linkError != ENOTSUP && linkError != EMLINK) {
        if (failure != nullptr)
            *failure = linkError;
        return false;
    }
    // FileReadAll cannot tell a missing file from an empty one, so without this check a missing
    // source would be copied as an empty file.
    const DWORD attributes = attributesOf(*source);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        if (failure != nullptr)
            *failure = ENOENT;
        return false;
    }
    // A hard link refuses an existing target, and the copy path checks for one to answer with the
    // same EEXIST.
    if (PathExistsLiteral(to)) {
        if (failure != nullptr)
            *failure = EEXIST;
        return false;
    }
    const ByteBlock bytes = FileReadAll(from);
    return FileWriteAll(to, {bytes}, failure);
}

bool FileAppend(std::string_view path, std::string_view bytes, int* failure)
{
    const auto name = systemName(path);
    int error = EINVAL;
    if (name) {
        Handle file(CreateFileW(name->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.valid() && writeFully(file.get(), bytes))
            return true;
        error = errnoOf(GetLastError());
    }
    if (failure)
        *failure = error;
    return false;
}

bool FileCutTo(std::string_view path, std::uint64_t size)
{
    const auto name = systemName(path);
    if (!name)
        return false;
    Handle file(CreateFileW(name->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER length{};
    if (!file.valid() || !GetFileSizeEx(file.get(), &length))
        return false;
    if (static_cast<std::uint64_t>(length.QuadPart) <= size)
        return true;
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) && SetEndOfFile(file.get());
}

bool FileRemove(std::string_view path)
{
    const auto name = systemName(path);
    return name && (DeleteFileW(name->c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND);
}

// Takes "*", "?" and "[" as plain characters, unlike PathExists, and is true for folders as well
// as files.
bool PathExistsLiteral(std::string_view path)
{
    const auto name = systemName(path);
    return name && attributesOf(*name) != INVALID_FILE_ATTRIBUTES;
}

void RemoveLeftoverTemporaries(std::string_view folder)
{
    if (auto name = systemName(WithoutTrailingSeparator(folder))) {
        // Leaves exactly one final backslash, the form folderOf produces: "D:/out/" becomes
        // "D:\out\", the same key a writer for "D:/out/a.jpg" uses, so the folder is not scanned
        // twice.
        if (name->size() > 1 && name->back() == L'\\')
            name->pop_back();
        removeLeftoversOnce(*name + L"\\");
    }
}

bool PathExists(std::string_view path)
{
    const auto name = systemName(path);
    if (!name)
        return false;
    const std::size_t slash = name->rfind(L'\\');
    const std::size_t lastStart = slash == std::wstring::npos ? 0 : slash + 1;
    const std::wstring last = name->substr(lastStart);
    // Only the last component may hold wildcards; the folder part is taken literally. The scan
    // stops at the first match.
    if (last.find_first_of(L"*?[") == std::wstring::npos)
        return attributesOf(*name) != INVALID_FILE_ATTRIBUTES;
    bool found = false;
    eachEntry(folderOf(*name), [&](std::wstring_view entry, bool) {
        found = wildcardMatches(last, entry);
        return !found;
    });
    return found;
}

// Creates the last component only: a missing parent gives ENOENT, and a folder that already exists
// counts as a failure with EEXIST. The failure pointer may be null and is written only on failure.
bool FolderCreate(std::string_view path, int* failure)
{
    const auto name = systemName(path);
    int error = path.empty() ? ENOENT : EILSEQ;
    if (name) {
        if (CreateDirectoryW(name->c_str(), nullptr) != 0)
            return true;
        error = errnoOf(GetLastError());
    }
    if (failure)
        *failure = error;
    return false;
}

bool FolderExists(std::string_view path)
{
    const auto name = systemName(path);
    if (!name)
        return false;
    const DWORD attributes = attributesOf(*name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// "C:/work/batch": the drive's root keeps its separator, as "/" does on Linux.
GbkText WorkingFolder()
{
    // With no buffer the call returns the size including the final zero, and with one the length
    // without it: for "C:\work", 8 and then 7. A second result of at least the size means the
    // folder changed in between and no longer fits.
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0)
        return {};
    std::wstring buffer(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, buffer.data());
    if (length == 0 || length >= size)
        return {};
    buffer.resize(length);
    for (wchar_t& c : buffer)
        if (c == L'\\')
            c = L'/';
    const auto utf8 = wideToUtf8(buffer);
    if (!utf8)
        return {};
    auto converted = Utf8ToGbk(*utf8);
    if (!converted)
        return {};
    // "C:/" is returned whole, because "C:" would mean the drive's current folder rather than its
    // root.
    if (converted->size() == 3 && (*converted)[1] == ':')
        return *converted;
    return GbkText(WithoutTrailingSeparator(*converted));
}

// "file:///C:/batch/x.jpg": the UTF-8 of the path percent-encoded except unreserved characters,
// "/" and the drive's ":", as Qt and RFC 8089 write a Windows file URL.
GbkText LocalFileUrl(std::string_view absolutePath)
{
    const auto wide = systemName(absolutePath);
    if (!wide)
        return {};
    std::wstring forward = *wide;
    for (wchar_t& c : forward)
        if (c == L'\\')
            c = L'/';
    const auto name = wideToUtf8(forward);
    if (!name)
        return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    GbkText url = "file:///";
    // Three characters per byte is the worst case, reached when every byte is percent-encoded.
    url.reserve(url.size() + name->size() * 3);
    for (std::size_t i = 0; i < name->size(); ++i) {
        const auto byte = static_cast<unsigned char>((*name)[i]);
        if (isUnreserved(byte) || byte == '/' || (byte == ':' && i == 1)) {
            url.push_back(static_cast<char>(byte));
        } else {
            url.push_back('%');
            url.push_back(kHex[byte >> 4]);
            url.push_back(kHex[byte & 0xF]);
        }
    }
    return url;
}

} // namespace taotu::runtime
