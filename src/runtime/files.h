#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "runtime/text.h"

// Whole-file reading and writing and folder handling. Paths are GBK texts; they are converted to
// the platform's file names (UTF-8 on Linux) here and nowhere else. A path that cannot be
// represented as a file name is treated like one that cannot be opened.

namespace taotu::runtime
{

// The platform's path separator, as a one-byte text.
inline constexpr std::string_view kPathSeparator = "/";

// parent and name with exactly one separator between them; name alone when parent is empty.
GbkText PathJoin(std::string_view parent, std::string_view name);
// The path as a folder prefix, ending with one separator ("" stays "").
GbkText FolderPrefix(std::string_view path);
// The folder a prefix names, without its trailing separator; the root stays "/".
std::string_view WithoutTrailingSeparator(std::string_view path);

// Whole content; empty when path is empty, the file is missing or cannot be read.
ByteBlock FileReadAll(std::string_view path);
// Creates the file or replaces an existing one and writes the blocks in order. The bytes go to a
// temporary sibling first and are renamed into place, so a reader never sees a half-written file.
// False when path is empty or the file cannot be written; failure then receives the system's
// error number (EILSEQ for a path that has no file-system name). Before the first write into a
// folder, temporaries that a killed run left there are removed.
[[nodiscard]] bool FileWriteAll(std::string_view path,
                                std::initializer_list<std::string_view> blocks,
                                int* failure = nullptr);
// A file written piece by piece as its bytes arrive, for files too large to hold whole. The bytes
// go to a temporary sibling, as FileWriteAll's do, which commit() renames into place; a writer
// that is destroyed or restarted uncommitted removes what it wrote, so a failed or interrupted
// transfer never leaves a part of a file under the name.
class FileStreamWriter
{
  public:
    // Creates the temporary; ok() tells whether it could, error() why not.
    explicit FileStreamWriter(std::string_view path);
    ~FileStreamWriter();
    FileStreamWriter(const FileStreamWriter&) = delete;
    FileStreamWriter& operator=(const FileStreamWriter&) = delete;

    bool ok() const { return m_fd >= 0 && m_error == 0; }
    // The system's error number of the first failure; 0 while none.
    int error() const { return m_error; }
    // Appends bytes; false once anything failed.
    bool write(std::string_view bytes);
    // Drops everything written so far and starts the file again empty.
    bool restart();
    // Closes the file and renames it into place, replacing an existing one.
    [[nodiscard]] bool commit();
    std::uint64_t size() const { return m_size; }

  private:
    void discard();
    std::string m_temporary; // file-system name
    std::string m_target;    // file-system name
    int m_fd = -1;
    int m_error = 0;
    std::uint64_t m_size = 0;
};

// Appends bytes to the end of the file, making it when it is missing; what it held stays. For a
// file that grows by records, each written once. False when it cannot be opened or written, with
// the system's error number in failure.
[[nodiscard]] bool FileAppend(std::string_view path, std::string_view bytes,
                              int* failure = nullptr);
// Cuts the file to its first size bytes; a shorter file stays as it is. False when it cannot.
bool FileCutTo(std::string_view path, std::uint64_t size);
// Removes the file; true when it is gone (or was never there).
bool FileRemove(std::string_view path);

// Makes to a second name of the file from: a hard link where the file system allows one, else a
// copy written as FileWriteAll writes. False when from cannot be read or to cannot be made, with
// the system's error number in failure; an existing to is never replaced.
[[nodiscard]] bool FileLinkOrCopy(std::string_view from, std::string_view to,
                                  int* failure = nullptr);
// True when an existing file or folder matches the path; a wildcard pattern (* ? [..]) that
// matches any entry counts.
bool PathExists(std::string_view path);
// True when the path names an existing file or folder, read literally: "*", "?" and "[" are
// ordinary characters, as they are in a name taken from an address.
bool PathExistsLiteral(std::string_view path);
// Removes the temporaries ("<name>.part" + 16 hex digits) that an interrupted write left in the
// folder; once per folder and process, so that no write of this process loses its own.
void RemoveLeftoverTemporaries(std::string_view folder);
// Creates exactly one folder level; false when the parent is missing or the folder exists, with
// the system's error number in failure.
[[nodiscard]] bool FolderCreate(std::string_view path, int* failure = nullptr);
// Makes exactly one folder level unless a folder is there already; false when neither, with the
// system's error number in failure.
[[nodiscard]] bool FolderEnsure(std::string_view path, int* failure = nullptr);
// True when path names an existing folder.
bool FolderExists(std::string_view path);
// The process's current folder without a trailing separator; empty on failure or when it cannot
// be written as GBK.
GbkText WorkingFolder();

// A name taken from outside input (an item number, the last part of an address) made into exactly
// one path component: separators (/ and \, character-stepped) become "_", and a name that would be
// "." or ".." gets each dot replaced by "_". Other names come back unchanged.
// On Windows the name then also passes WindowsSafeName.
GbkText SafePathComponent(std::string_view name);

// A name that Windows would refuse or store under another name made storable: the characters
// < > : " | ? * and control characters become "_", each trailing dot or space becomes "_", and a
// device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, in any case, with or without an extension)
// gets "_" after it. Other names come back unchanged.
GbkText WindowsSafeName(std::string_view name);

// The longest a name may be, in file-system bytes (UTF-8), on the file systems in use.
inline constexpr std::size_t kMaxNameBytes = 255;
// A name that fits the file system's limit on one component: a longer one is shortened at a
// character boundary, keeping its extension (up to 16 bytes from the last "."). Other names come
// back unchanged.
GbkText FitName(std::string_view name);

// The platform's file URL of an absolute GBK path: "file://" + the file-system name as UTF-8
// ("file:///C:/…" for a Windows drive), percent-encoded except unreserved characters and "/".
// Empty when the path cannot be converted.
GbkText LocalFileUrl(std::string_view absolutePath);

} // namespace taotu::runtime
