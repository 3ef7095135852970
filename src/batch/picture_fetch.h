#pragma once

#include <string_view>

#include "runtime/text.h"
#include "runtime/web.h"

// Fetching one picture into one file, shared by every worker that saves pictures.

namespace taotu::batch
{

enum class FetchOutcome {
    Written,     // fetched with a 2xx status and a non-empty body, and written
    FetchFailed, // no connection, a non-2xx status, an empty body or one over the cap
    WriteFailed, // fetched, but the file could not be written
};

using runtime::lastAddressPart;
// The file name a picture is saved under when named after its address: its last part, made into
// exactly one path component.
runtime::GbkText addressFileName(std::string_view address);

// Fetches address and writes the body to path, only when the fetch succeeded. Nothing is written
// for a failed fetch, so a later run into the same folder fetches the picture again.
FetchOutcome FetchToFile(std::string_view address, std::string_view path,
                         const runtime::WebRequestOptions& request = {});

} // namespace taotu::batch
