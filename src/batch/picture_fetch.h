#pragma once

#include <atomic>
#include <chrono>
#include <string_view>

#include "runtime/picture_format.h"
#include "runtime/text.h"
#include "runtime/web.h"

// Fetching one picture into one file, shared by every worker that saves pictures, and the reasons
// a fetch or a write failed, as the log shows them.

namespace taotu::batch
{

enum class FetchOutcome {
    Written,     // fetched with a 2xx status and a non-empty body, and written
    FetchFailed, // no connection, a non-2xx status, an empty body, one over the cap, or one that
                 // is no picture
    WriteFailed, // fetched, but the file could not be written
};

// Why it failed is typed (the transfer's failure, status, tries and limit, the write's error
// number, a body that is no picture); the log words it in one place (renderOutcome).
struct FetchResult {
    FetchOutcome outcome = FetchOutcome::FetchFailed;
    int writeError = 0;     // the system's error number of a failed write
    bool cancelled = false; // the fetch was stopped on request, not failed by the server
    runtime::WebFailure failure = runtime::WebFailure::None; // a failed fetch: how
    int status = 0;                                          // the HTTP status, when one came
    int tries = 1;                      // a failed fetch: the transfers made, retries included
    std::chrono::milliseconds limit{0}; // a timed-out fetch: the limit that ended it
    // A written picture: the file it went to, which carries the extension of its format when
    // the name it was asked under names another format.
    runtime::GbkText path;
    runtime::PictureFormat format = runtime::PictureFormat::None; // a written picture's format
    // A body that arrived whole and is no picture (an error page, JSON, text, nothing); checkPage
    // when it is the marketplace's check or limit page.
    bool notPicture = false;
    bool checkPage = false;
};

using runtime::lastAddressPart;
// The file name a picture is saved under when named after its address: its last part, made into
// exactly one path component that fits the file system's limit on a name.
runtime::GbkText addressFileName(std::string_view address);

// Fetches address and writes the body to path, only when the fetch succeeded and the body is no
// document (runtime::isDocumentBody: a page, JSON, text); a picture of another known format than
// path's extension names goes to path under its format's extension (PathForFormat). Nothing is
// written for a failed fetch, so a later run into the same folder fetches the picture again. The
// request carries the batch's stop flag and the caller's headers; it is always fetched as a
// picture.
FetchResult FetchToFile(std::string_view address, std::string_view path,
                        runtime::WebRequestOptions request = {});

// FetchToFile for files too large to hold whole (a video): the body goes to disk as it arrives,
// under a temporary name that becomes path only when the fetch succeeded. A failed, cut-off or
// stopped fetch leaves nothing behind.
FetchResult StreamToFile(std::string_view address, std::string_view path,
                         runtime::WebRequestOptions request = {});

// path with the extension of format when its own extension names another picture format ("3.jpg"
// holding WebP is "3.webp"); path itself when it names this format or no picture format at all
// (the seller tool's ".tbi" keeps its name).
runtime::GbkText PathForFormat(std::string_view path, runtime::PictureFormat format);
// The file a picture planned under path is there as: path itself, or, for a picture saved under
// the extension of its format, path with that extension when the file is of that format. Empty
// when neither is there. A planned
// name stays the one the address gives, so this is what a later run's skip-existing check asks.
runtime::GbkText PresentPicture(std::string_view path);
// The format of the picture in a file, by its first bytes; None for no known format or no file.
runtime::PictureFormat FileFormat(std::string_view path);
// Whether a body that is no picture is the marketplace's check or limit page: a punish or
// check address in it, or the words of the limit page (in UTF-8 or GBK).
bool LooksLikeCheckPage(std::string_view body);

// The reason a fetch failed, in the catalogue's words: the HTTP status, which time limit ended
// it, a refused connection, a TLS error and so on; a transfer that failed in no way brought an
// empty body.
runtime::GbkText FetchFailureReason(runtime::WebFailure failure, long status,
                                    std::chrono::milliseconds limit);
// The reason with, after more than one try, how many tries it took: what a log line shows.
runtime::GbkText FetchFailureText(runtime::WebFailure failure, long status,
                                  std::chrono::milliseconds limit, int tries);
// The same for a transfer's result (none for a fetch that succeeded with a body).
runtime::GbkText FetchFailureReason(const runtime::WebResult& fetched);
runtime::GbkText FetchFailureText(const runtime::WebResult& fetched);
// The cause of a failed write from the system's error number: no space, name too long, not valid
// in this file system, ...
runtime::GbkText WriteFailureReason(int error);
// True for the error numbers that mean the disk is full.
bool IsNoSpace(int error);

} // namespace taotu::batch
