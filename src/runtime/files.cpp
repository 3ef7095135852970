#include "runtime/files.h"

#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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
    const std::string suffix = ".part" + randomSuffix();
    const size_t slash = target.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string name = target.substr(nameStart);
    if (name.size() + suffix.size() > kMaxComponent)
        name.resize(kMaxComponent - suffix.size());
    return target.substr(0, nameStart) + name + suffix;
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

bool FileWriteAll(std::string_view path, std::initializer_list<std::string_view> blocks)
{
    const auto name = systemName(path);
    if (!name || name->back() == '/')
        return false;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = temporarySibling(*name);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    FileDescriptor file(fd);
    if (!file.valid())
        return false;
    bool written = true;
    for (std::string_view block : blocks) {
        if (!writeFully(file.get(), block)) {
            written = false;
            break;
        }
    }
    written = file.closeNow() && written;
    if (written && ::rename(temporary.c_str(), name->c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

bool PathExists(std::string_view path)
{
    const auto name = systemName(path);
    if (!name)
        return false;
    const size_t slash = name->rfind('/');
    const size_t lastStart = slash == std::string::npos ? 0 : slash + 1;
    if (hasWildcard(std::string_view(*name).substr(lastStart))) {
        std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : name->substr(0, slash);
        return anyEntryMatches(folder, name->substr(lastStart));
    }
    struct stat info {
    };
    return ::stat(name->c_str(), &info) == 0;
}

bool FolderCreate(std::string_view path)
{
    const auto name = systemName(path);
    return name && ::mkdir(name->c_str(), 0777) == 0;
}

bool FolderExists(std::string_view path)
{
    const auto name = systemName(path);
    struct stat info {
    };
    return name && ::stat(name->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

GbkText PathJoin(std::string_view parent, std::string_view name)
{
    if (parent.empty())
        return GbkText(name);
    const std::string_view between = TxtRight(parent, 1) == kPathSeparator ? "" : kPathSeparator;
    return TxtJoin(parent, between, name);
}

GbkText FolderPrefix(std::string_view path)
{
    return path.empty() ? GbkText() : PathJoin(path, "");
}

std::string_view WithoutTrailingSeparator(std::string_view path)
{
    if (path.size() > kPathSeparator.size() && TxtRight(path, 1) == kPathSeparator)
        path.remove_suffix(kPathSeparator.size());
    return path;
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

GbkText SafePathComponent(std::string_view name)
{
    GbkText out(name);
    for (size_t i = 0; i < out.size();) {
        // "/" and NUL are never part of a GBK character, but the file system reads them wherever
        // they stand (0x80 alone converts as the euro sign, and "/" after it stays a separator).
        if (out[i] == '/' || out[i] == '\0') {
            out[i] = '_';
            ++i;
            continue;
        }
        // A backslash may be the second byte of a two-byte character; only one of its own counts.
        if (static_cast<unsigned char>(out[i]) >= 0x80) {
            if (i + 1 < out.size() && (out[i + 1] == '/' || out[i + 1] == '\0'))
                out[i + 1] = '_';
            i += 2;
            continue;
        }
        if (out[i] == '\\')
            out[i] = '_';
        ++i;
    }
    if (out == ".")
        return "_";
    if (out == "..")
        return "__";
    return out;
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
