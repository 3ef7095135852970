#include "batch/picture_fetch.h"

#include <cerrno>
#include <cstring>

#include "app/text_catalogue.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/web.h"
#include "sites/sites.h"

namespace taotu::batch
{

using runtime::GbkText;
using runtime::PictureFormat;
using runtime::WebFailure;

runtime::GbkText addressFileName(std::string_view address)
{
    return runtime::FitName(runtime::SafePathComponent(lastAddressPart(address)));
}

namespace
{

// A transfer that brought no picture, with why.
FetchResult fetchFailed(const runtime::WebResult& fetched)
{
    FetchResult result;
    result.outcome = FetchOutcome::FetchFailed;
    result.cancelled = fetched.failure == WebFailure::Cancelled;
    result.failure = fetched.failure;
    result.status = static_cast<int>(fetched.status);
    result.tries = fetched.tries;
    result.limit = fetched.limit;
    return result;
}

// A body that arrived whole but is no picture: counted as a failed fetch, never written.
FetchResult notPicture(const runtime::WebResult& fetched)
{
    FetchResult result;
    result.outcome = FetchOutcome::FetchFailed;
    result.status = static_cast<int>(fetched.status);
    result.notPicture = true;
    result.checkPage = LooksLikeCheckPage(fetched.body);
    return result;
}

// The extension of a path's last component, from its last dot; empty for none.
std::size_t extensionStart(std::string_view path)
{
    const std::size_t name = path.rfind(runtime::kPathSeparator);
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || (name != std::string_view::npos && dot < name))
        return std::string_view::npos;
    return dot;
}

// A picture fetched that could not be written, with the system's error.
FetchResult writeFailed(int error)
{
    FetchResult result;
    result.outcome = FetchOutcome::WriteFailed;
    result.writeError = error;
    return result;
}

} // namespace

FetchResult FetchToFile(std::string_view address, std::string_view path,
                        runtime::WebRequestOptions request)
{
    request.kind = runtime::WebKind::Picture;
    const runtime::WebResult fetched = runtime::WebGet(address, request);
    // An error page or an empty body is not the picture: writing it would make every later run
    // skip the picture as present.
    if (!fetched.ok || fetched.body.empty())
        return fetchFailed(fetched);
    // Nor is a page of text that came as the picture, status 200 and all: a check or limit
    // page, an error page in JSON.
    const std::string_view head =
        std::string_view(fetched.body).substr(0, runtime::kPictureSignatureBytes);
    const PictureFormat format = runtime::pictureFormatOf(head);
    if (format == PictureFormat::None &&
        runtime::isDocumentBody(std::string_view(fetched.body).substr(0, 1024),
                                fetched.contentType))
        return notPicture(fetched);
    FetchResult result;
    result.path = PathForFormat(path, format);
    result.format = format;
    int error = 0;
    if (!runtime::FileWriteAll(result.path, {fetched.body}, &error)) {
        FetchResult failed = writeFailed(error);
        failed.path = result.path;
        return failed;
    }
    result.outcome = FetchOutcome::Written;
    return result;
}

GbkText PathForFormat(std::string_view path, PictureFormat format)
{
    const std::size_t dot = extensionStart(path);
    if (dot == std::string_view::npos || format == PictureFormat::None)
        return GbkText(path);
    const PictureFormat named = runtime::pictureFormatOfName(path.substr(dot));
    if (named == PictureFormat::None || named == format)
        return GbkText(path);
    return runtime::TxtJoin(path.substr(0, dot), runtime::pictureFormatExtension(format));
}

PictureFormat FileFormat(std::string_view path)
{
    const runtime::ByteBlock bytes = runtime::FileReadAll(path);
    return runtime::pictureFormatOf(
        std::string_view(bytes).substr(0, runtime::kPictureSignatureBytes));
}

GbkText PresentPicture(std::string_view path)
{
    if (runtime::PathExistsLiteral(path))
        return GbkText(path);
    const std::size_t dot = extensionStart(path);
    if (dot == std::string_view::npos ||
        runtime::pictureFormatOfName(path.substr(dot)) == PictureFormat::None)
        return {};
    constexpr PictureFormat kFormats[] = {PictureFormat::Jpeg, PictureFormat::Png,
                                          PictureFormat::Gif,  PictureFormat::WebP,
                                          PictureFormat::Avif, PictureFormat::Bmp};
    // Only a file that is what its extension says can be this picture saved under its format's
    // extension; any other file of that name is some other picture's.
    for (PictureFormat format : kFormats) {
        const GbkText other = PathForFormat(path, format);
        if (other != path && runtime::PathExistsLiteral(other) && FileFormat(other) == format)
            return other;
    }
    return {};
}

bool LooksLikeCheckPage(std::string_view body)
{
    for (std::string_view mark : sites::signInPageMarks())
        if (body.find(mark) != std::string_view::npos)
            return true;
    for (std::string_view words : sites::limitPageMarks()) {
        if (body.find(words) != std::string_view::npos)
            return true;
        const std::optional<GbkText> gbk = runtime::Utf8ToGbk(words);
        if (gbk && body.find(*gbk) != std::string_view::npos)
            return true;
    }
    return false;
}

namespace
{

// The file the body streams into; the file's own error number is kept for the log.
class FileSink : public runtime::WebBodySink
{
  public:
    explicit FileSink(std::string_view path) : m_file(path) {}
    bool begin() override { return m_file.restart(); }
    bool take(std::string_view bytes) override { return m_file.write(bytes); }
    runtime::FileStreamWriter& file() { return m_file; }

  private:
    runtime::FileStreamWriter m_file;
};

} // namespace

FetchResult StreamToFile(std::string_view address, std::string_view path,
                         runtime::WebRequestOptions request)
{
    FileSink sink(path);
    if (!sink.file().ok())
        return writeFailed(sink.file().error());
    request.kind = runtime::WebKind::Picture;
    request.sink = &sink;
    const runtime::WebResult fetched = runtime::WebGet(address, request);
    if (sink.file().error() != 0)
        return writeFailed(sink.file().error());
    // The body went to the sink, so an empty one reads as the empty body it was.
    if (!fetched.ok || sink.file().size() == 0)
        return fetchFailed(fetched);
    if (!sink.file().commit())
        return writeFailed(sink.file().error());
    FetchResult result;
    result.outcome = FetchOutcome::Written;
    return result;
}

namespace
{

GbkText seconds(std::chrono::milliseconds limit)
{
    return runtime::IntToTxt((limit.count() + 999) / 1000);
}

} // namespace

GbkText FetchFailureReason(WebFailure failure, long status, std::chrono::milliseconds limit)
{
    const auto& t = app::texts();
    switch (failure) {
    case WebFailure::None:
        return t.reasonEmptyBody;
    case WebFailure::HttpStatus:
        return runtime::TxtJoin(t.reasonHttp, runtime::IntToTxt(status));
    case WebFailure::Resolve:
        return t.reasonResolve;
    case WebFailure::Refused:
        return t.reasonRefused;
    case WebFailure::ConnectTimeout:
        return runtime::TxtJoin(t.reasonConnectTimeout, seconds(limit), t.reasonSeconds);
    case WebFailure::StallTimeout:
        return runtime::TxtJoin(t.reasonStallTimeout, seconds(limit), t.reasonSeconds);
    case WebFailure::DeadlineTimeout:
        return runtime::TxtJoin(t.reasonDeadline, seconds(limit), t.reasonSeconds);
    case WebFailure::Tls:
        return t.reasonTls;
    case WebFailure::TooLarge:
        return t.reasonTooLarge;
    case WebFailure::Cancelled:
        return t.reasonCancelled;
    // The library's own words (English) are for the verbose request lines, never the log.
    case WebFailure::BadAddress:
        return t.reasonBadAddress;
    case WebFailure::Reset:
        return t.reasonReset;
    case WebFailure::Other:
        break;
    }
    return t.reasonOther;
}

GbkText FetchFailureText(WebFailure failure, long status, std::chrono::milliseconds limit,
                         int tries)
{
    GbkText reason = FetchFailureReason(failure, status, limit);
    // A failure given up after retries says so, so that a flaky host is told from a dead one.
    if (tries > 1) {
        const auto& t = app::texts();
        reason = runtime::TxtJoin(reason, t.reasonTriesOpen, runtime::IntToTxt(tries),
                                  t.reasonTriesClose);
    }
    return reason;
}

GbkText FetchFailureReason(const runtime::WebResult& fetched)
{
    if (fetched.failure == WebFailure::None && !fetched.body.empty())
        return {};
    return FetchFailureReason(fetched.failure, fetched.status, fetched.limit);
}

GbkText FetchFailureText(const runtime::WebResult& fetched)
{
    if (fetched.failure == WebFailure::None && !fetched.body.empty())
        return {};
    return FetchFailureText(fetched.failure, fetched.status, fetched.limit, fetched.tries);
}

#if defined(_WIN32) && !defined(EDQUOT)
// Windows has no quota error of its own: a user's full quota is a full disk there.
#define EDQUOT ENOSPC
#endif

bool IsNoSpace(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

GbkText WriteFailureReason(int error)
{
    const auto& t = app::texts();
    struct Cause {
        int error;
        const GbkText& text;
    };
    const Cause causes[] = {
        {ENOSPC, t.causeNoSpace},
        {EDQUOT, t.causeNoSpace},
        {ENAMETOOLONG, t.causeNameTooLong},
        {EILSEQ, t.causeInvalidName},
        {EINVAL, t.causeInvalidName},
        {EACCES, t.causeNoPermission},
        {EPERM, t.causeNoPermission},
        {ENOENT, t.causeNoFolder},
        {ENOTDIR, t.causeNoFolder},
        {EROFS, t.causeReadOnly},
        {EISDIR, t.causeIsFolder},
        {EEXIST, t.causeExists},
        {EMFILE, t.causeTooManyFiles},
        {ENFILE, t.causeTooManyFiles},
        {EIO, t.causeDiskError},
        {EBUSY, t.causeInUse},
        {ETXTBSY, t.causeInUse},
    };
    for (const Cause& cause : causes)
        if (cause.error == error)
            return cause.text;
    // Any other is named by its number: the system's own words are English where no locale is
    // set, and the log speaks the catalogue's language.
    return runtime::TxtJoin(t.causeSystemError, runtime::IntToTxt(error));
}

} // namespace taotu::batch
