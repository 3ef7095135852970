#include "runtime/files.h"

#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "runtime/encoding.h"

namespace taotu::runtime
{

namespace
{

// The file-system name of a GBK path; nullopt for the empty path and for one that does not
// convert, which every caller then treats as a file that cannot be opened. A zero byte would cut
// the name short at the system call, so it does not convert either.
std::optional<std::string> systemName(std::string_view path)
{
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    return GbkToUtf8(path);
}

class FileDescriptor
{
  public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { closeNow(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Close errors matter for a written file: a full disk may only show up here.
    bool closeNow()
    {
        if (m_fd < 0)
            return true;
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

  private:
    int m_fd;
};

bool writeFully(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

constexpr std::string_view kTemporaryMark = ".part";
constexpr std::size_t kTemporaryDigits = 16;

std::string randomSuffix()
{
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    uint64_t bits = generator();
    std::string out(16, '0');
    for (char& c : out) {
        c = kHex[bits & 0xF];
        bits >>= 4;
    }
    return out;
}

// "<name>.part<random>" beside the target; a long name is shortened so that the temporary name
// still fits the file system's limit on one component.
std::string temporarySibling(const std::string& target)
{
    static constexpr size_t kMaxComponent = 255;
    const std::string suffix = std::string(kTemporaryMark) + randomSuffix();
    const size_t slash = target.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string name = target.substr(nameStart);
    if (name.size() + suffix.size() > kMaxComponent)
        name.resize(kMaxComponent - suffix.size());
    return target.substr(0, nameStart) + name + suffix;
}

bool isTemporaryName(std::string_view name)
{
    const std::size_t tail = kTemporaryMark.size() + kTemporaryDigits;
    if (name.size() <= tail)
        return false;
    const std::string_view end = name.substr(name.size() - tail);
    if (end.substr(0, kTemporaryMark.size()) != kTemporaryMark)
        return false;
    return end.substr(kTemporaryMark.size()).find_first_not_of("0123456789abcdef") ==
           std::string_view::npos;
}

// The folder part of a file-system name ("." for a bare name, "/" for one in the root).
std::string folderOf(const std::string& name)
{
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : name.substr(0, slash);
}

std::mutex g_cleanedMutex;
std::set<std::string> g_cleanedFolders;

// Under the lock for the whole scan: no write of this process has a temporary in a folder before
// the folder has been cleaned, so only leftovers of earlier runs can be removed.
void removeLeftoversOnce(const std::string& folder)
{
    std::lock_guard lock(g_cleanedMutex);
    if (!g_cleanedFolders.insert(folder).second)
        return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryName(entry->d_name))
            continue;
        struct stat info {
        };
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

bool hasWildcard(std::string_view component)
{
    return component.find_first_of("*?[") != std::string_view::npos;
}

// Whether any entry of `folder` other than "." and ".." matches `pattern`. The folder part is
// taken literally and a backslash in the pattern is an ordinary character, as it is in names.
bool anyEntryMatches(const std::string& folder, const std::string& pattern)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (::fnmatch(pattern.c_str(), entry->d_name, FNM_NOESCAPE) == 0) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

ByteBlock FileReadAll(std::string_view path)
{
    const auto name = systemName(path);
    if (!name)
        return {};
    FileDescriptor file(::open(name->c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return {};
    ByteBlock content;
    struct stat info {
    };
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        content.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {};
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<size_t>(got));
    }
    return content;
}

bool FileAppend(std::string_view path, std::string_view bytes, int* failure)
{
    const auto name = systemName(path);
    int error = EINVAL;
    if (name) {
        FileDescriptor file(::open(name->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
        error = errno;
        if (file.valid()) {
            const bool written = writeFully(file.get(), bytes);
            error = errno;
            if (written && file.closeNow())
                return true;
            if (written)
                error = errno;
        }
    }
    if (failure)
        *failure = error;
    return false;
}

bool FileCutTo(std::string_view path, std::uint64_t size)
{
    const auto name = systemName(path);
    struct stat info {
    };
    if (!name || ::stat(name->c_str(), &info) != 0)
        return false;
    if (static_cast<std::uint64_t>(info.st_size) <= size)
        return true;
    return ::truncate(name->c_str(), static_cast<off_t>(size)) == 0;
}

bool FileRemove(std::string_view path)
{
    const auto name = systemName(path);
    return name && (::unlink(name->c_str()) == 0 || errno == ENOENT);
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
    if (::link(source->c_str(), target->c_str()) == 0)
        return true;
    const int linkError = errno;
    // Only a file system without links, or a link across file systems, falls back to a copy.
    if (linkError != EXDEV && linkError != EPERM && linkError != ENOTSUP && linkError != EMLINK &&
        linkError != ENOSYS) {
        if (failure != nullptr)
            *failure = linkError;
        return false;
    }
    struct stat info {
    };
    if (::stat(source->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        if (failure != nullptr)
            *failure = errno != 0 ? errno : ENOENT;
        return false;
    }
    if (PathExistsLiteral(to)) {
        if (failure != nullptr)
            *failure = EEXIST;
        return false;
    }
    const ByteBlock bytes = FileReadAll(from);
    return FileWriteAll(to, {bytes}, failure);
}

FileStreamWriter::FileStreamWriter(std::string_view path)
{
    const auto name = path.empty() ? std::nullopt : systemName(path);
    if (!name) {
        m_error = path.empty() ? ENOENT : EILSEQ;
        return;
    }
    if (name->back() == '/') {
        m_error = EISDIR;
        return;
    }
    m_target = *name;
    removeLeftoversOnce(folderOf(m_target));
    for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt) {
        m_temporary = temporarySibling(m_target);
        m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST) {
            m_error = errno;
            return;
        }
    }
    if (m_fd < 0)
        m_error = EEXIST;
}

void FileStreamWriter::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        ::unlink(m_temporary.c_str());
    }
}

bool FileStreamWriter::write(std::string_view bytes)
{
    if (!ok())
        return false;
    if (!writeFully(m_fd, bytes)) {
        m_error = errno;
        return false;
    }
    m_size += bytes.size();
    return true;
}

bool FileStreamWriter::restart()
{
    if (!ok())
        return false;
    if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0) {
        m_error = errno;
        return false;
    }
    m_size = 0;
    return true;
}

bool FileStreamWriter::commit()
{
    if (!ok())
        return false;
    FileDescriptor file(m_fd);
    m_fd = -1;
    int error = 0;
    if (!file.closeNow())
        error = errno;
    if (error == 0 && ::rename(m_temporary.c_str(), m_target.c_str()) == 0)
        return true;
    m_error = error != 0 ? error : errno;
    ::unlink(m_temporary.c_str());
    return false;
}

bool PathExistsLiteral(std::string_view path)
{
    const auto name = systemName(path);
    struct stat info {
    };
    return name && ::stat(name->c_str(), &info) == 0;
}

void RemoveLeftoverTemporaries(std::string_view folder)
{
    if (const auto name = systemName(folder))
        removeLeftoversOnce(std::string(WithoutTrailingSeparator(*name)));
}

bool PathExists(std::string_view path)
{
    const auto name = systemName(path);
    if (!name)
        return false;
    const size_t slash = name->rfind('/');
    const size_t lastStart = slash == std::string::npos ? 0 : slash + 1;
    if (hasWildcard(std::string_view(*name).substr(lastStart)))
        return anyEntryMatches(folderOf(*name), name->substr(lastStart));
    struct stat info {
    };
    return ::stat(name->c_str(), &info) == 0;
}

bool FolderCreate(std::string_view path, int* failure)
{
    const auto name = systemName(path);
    int error = path.empty() ? ENOENT : EILSEQ;
    if (name) {
        if (::mkdir(name->c_str(), 0777) == 0)
            return true;
        error = errno;
    }
    if (failure)
        *failure = error;
    return false;
}

bool FolderExists(std::string_view path)
{
    const auto name = systemName(path);
    struct stat info {
    };
    return name && ::stat(name->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The root folder stays "/": without its separator it would read as the empty text, which means
// failure.
GbkText WorkingFolder()
{
    std::string buffer(256, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    auto converted = Utf8ToGbk(buffer);
    return converted ? GbkText(WithoutTrailingSeparator(*converted)) : GbkText();
}

// The empty path is not absolute and has no URL either.
GbkText LocalFileUrl(std::string_view absolutePath)
{
    const auto name = systemName(absolutePath);
    if (!name)
        return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    GbkText url = "file://";
    url.reserve(url.size() + name->size() * 3);
    for (char c : *name) {
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte) || byte == '/') {
            url.push_back(c);
        } else {
            url.push_back('%');
            url.push_back(kHex[byte >> 4]);
            url.push_back(kHex[byte & 0xF]);
        }
    }
    return url;
}

} // namespace taotu::runtime
