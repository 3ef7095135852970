#pragma once

#include <atomic>
#include <string_view>

#include "runtime/text.h"
#include "runtime/web.h"

// Fetching one picture into one file, shared by every worker that saves pictures, and the reasons
// a fetch or a write failed, as the log shows them.

namespace taotu::batch
{

enum class FetchOutcome {
    Written,     // fetched with a 2xx status and a non-empty body, and written
    FetchFailed, // no connection, a non-2xx status, an empty body or one over the cap
    WriteFailed, // fetched, but the file could not be written
};

struct FetchResult {
    FetchOutcome outcome = FetchOutcome::FetchFailed;
    runtime::GbkText reason; // why it failed, for the log line; empty when written
    int writeError = 0;      // the system's error number of a failed write
    bool cancelled = false;  // the fetch was stopped on request, not failed by the server
    runtime::WebFailure failure = runtime::WebFailure::None; // a failed fetch: how
    int status = 0;                                          // the HTTP status, when one came
};

using runtime::lastAddressPart;
// The file name a picture is saved under when named after its address: its last part, made into
// exactly one path component that fits the file system's limit on a name.
runtime::GbkText addressFileName(std::string_view address);

// Fetches address and writes the body to path, only when the fetch succeeded. Nothing is written
// for a failed fetch, so a later run into the same folder fetches the picture again. The request
// carries the batch's stop flag and the caller's headers; it is always fetched as a picture.
FetchResult FetchToFile(std::string_view address, std::string_view path,
                        runtime::WebRequestOptions request = {});

// FetchToFile for files too large to hold whole (a video): the body goes to disk as it arrives,
// under a temporary name that becomes path only when the fetch succeeded. A failed, cut-off or
// stopped fetch leaves nothing behind.
FetchResult StreamToFile(std::string_view address, std::string_view path,
                         runtime::WebRequestOptions request = {});

// The reason a fetch failed: the HTTP status, which time limit ended it, a refused connection, a
// TLS error and so on.
runtime::GbkText FetchFailureReason(const runtime::WebResult& fetched);
// The reason with, after more than one try, how many tries it took: what a log line shows.
runtime::GbkText FetchFailureText(const runtime::WebResult& fetched);
// The cause of a failed write from the system's error number: no space, name too long, not valid
// in this file system, ...
runtime::GbkText WriteFailureReason(int error);
// True for the error numbers that mean the disk is full.
bool IsNoSpace(int error);

} // namespace taotu::batch
