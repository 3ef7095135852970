#include "batch/download_archive.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace taotu::batch
{

namespace
{

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// A line as the archive compares it: its words joined by one space, so that a file edited by
// hand (tabs, trailing blanks, CR LF line ends) still matches.
std::string normalised(std::string_view line)
{
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && blank(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !blank(line[i]))
            ++i;
        if (i > start) {
            if (!out.empty())
                out += ' ';
            out.append(line.substr(start, i - start));
        }
    }
    return out;
}

} // namespace

std::string DownloadArchive::keyOf(std::string_view marketplace, std::string_view itemNumber)
{
    auto oneWord = [](std::string_view word) {
        if (word.empty())
            return false;
        for (char c : word)
            if (blank(c) || c == '\0')
                return false;
        return true;
    };
    if (!oneWord(marketplace) || !oneWord(itemNumber))
        return {};
    return std::string(marketplace) + " " + std::string(itemNumber);
}

bool DownloadArchive::open(const std::filesystem::path& path, int* error)
{
    std::lock_guard lock(m_mutex);
    m_open = false;
    m_keys.clear();
    m_needsBreak = false;
    m_skipped = 0;
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    if (exists) {
        std::ifstream in(path, std::ios::binary);
        if (!in || std::filesystem::is_directory(path, ec)) {
            if (error != nullptr)
                *error = std::filesystem::is_directory(path, ec) ? EISDIR : EACCES;
            return false;
        }
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        if (in.bad()) {
            if (error != nullptr)
                *error = EIO;
            return false;
        }
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string key = normalised(std::string_view(text).substr(start, end - start));
            // A line starting with "#" is a note of the user's.
            if (!key.empty() && key.front() != '#')
                m_keys.insert(std::move(key));
            start = end + 1;
        }
        m_needsBreak = !text.empty() && text.back() != '\n';
    }
    // Opened for appending now, so that a file that can be read but never written is refused
    // before the batch, not after its first item.
    errno = 0;
    {
        std::ofstream probe(path, std::ios::binary | std::ios::app);
        if (!probe) {
            if (error != nullptr)
                *error = errno != 0 ? errno : EACCES;
            return false;
        }
    }
    m_path = path;
    m_open = true;
    return true;
}

void DownloadArchive::close()
{
    std::lock_guard lock(m_mutex);
    m_open = false;
    m_keys.clear();
}

bool DownloadArchive::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

bool DownloadArchive::contains(std::string_view key) const
{
    const std::string wanted = normalised(key);
    std::lock_guard lock(m_mutex);
    return m_open && !wanted.empty() && m_keys.count(wanted) > 0;
}

std::filesystem::path DownloadArchive::path() const
{
    std::lock_guard lock(m_mutex);
    return m_path;
}

bool DownloadArchive::add(std::string_view key, int* error)
{
    std::string line = normalised(key);
    if (line.empty())
        return false;
    std::lock_guard lock(m_mutex);
    if (!m_open)
        return false;
    if (m_keys.count(line) > 0)
        return true;
    // One write of the whole line to a file opened for appending: lines of parallel items, and
    // of two programs sharing the file, never interleave.
    std::string bytes = (m_needsBreak ? "\n" : "") + line + "\n";
    errno = 0;
    std::ofstream out(m_path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
        if (error != nullptr)
            *error = errno != 0 ? errno : EIO;
        return false;
    }
    m_needsBreak = false;
    m_keys.insert(std::move(line));
    return true;
}

} // namespace taotu::batch
