#include "batch/picture_fetch.h"

#include "runtime/files.h"
#include "runtime/web.h"

namespace taotu::batch
{

runtime::GbkText addressFileName(std::string_view address)
{
    return runtime::SafePathComponent(lastAddressPart(address));
}

FetchOutcome FetchToFile(std::string_view address, std::string_view path,
                         const runtime::WebRequestOptions& request)
{
    const runtime::WebResult fetched = runtime::WebGet(address, request);
    // An error page or an empty body is not the picture: writing it would make every later run
    // skip the picture as present.
    if (!fetched.ok || fetched.body.empty())
        return FetchOutcome::FetchFailed;
    if (!runtime::FileWriteAll(path, {fetched.body}))
        return FetchOutcome::WriteFailed;
    return FetchOutcome::Written;
}

} // namespace taotu::batch
