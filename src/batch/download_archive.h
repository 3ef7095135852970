#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

// The download archive: a text file of the items whose every picture landed, one line each,
// the marketplace and the item number ("taobao 123456"), as gallery-dl and yt-dlp keep theirs
// under --download-archive. A later batch with the same file skips those items without asking
// the marketplace for them; an item with a failure is never written there, so it is tried again.
// Lines are appended as each item finishes, one write each, so that parallel items and a run
// that is killed leave whole lines behind.

namespace taotu::batch
{

class DownloadArchive
{
  public:
    DownloadArchive() = default;
    DownloadArchive(const DownloadArchive&) = delete;
    DownloadArchive& operator=(const DownloadArchive&) = delete;

    // Reads the archive at path (a missing file is an empty archive, made at the first item) and
    // uses it from now on. False when the file is there but cannot be read, or cannot be opened
    // for appending; error then holds the system's error number, and the archive is closed.
    bool open(const std::filesystem::path& path, int* error = nullptr);
    // No archive from now on: nothing is skipped or recorded.
    void close();
    bool isOpen() const;

    // Whether the item is recorded. Thread-safe.
    bool contains(std::string_view key) const;
    // Records the item at the end of the file and flushes it; nothing when it is recorded
    // already. False when the line could not be written, with the system's error number in
    // error. Thread-safe.
    bool add(std::string_view key, int* error = nullptr);
    // The archive's file.
    std::filesystem::path path() const;

    // Items skipped because the archive holds them, since the archive was opened. Thread-safe.
    void countSkipped() { ++m_skipped; }
    int skipped() const { return m_skipped.load(); }

    // The archive's line for an item: the marketplace's short name and the item number, one
    // space between; empty when either is empty or holds a blank or a line break.
    static std::string keyOf(std::string_view marketplace, std::string_view itemNumber);

  private:
    mutable std::mutex m_mutex;
    bool m_open = false;
    std::filesystem::path m_path;
    std::unordered_set<std::string> m_keys;
    // The file's last line has no line break yet (a run ended while writing it): the next line
    // starts on a line of its own.
    bool m_needsBreak = false;
    std::atomic<int> m_skipped{0};
};

} // namespace taotu::batch
