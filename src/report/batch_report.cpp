#include "report/batch_report.h"

#include <charconv>
#include <cstdio>

#include "runtime/encoding.h"

namespace taotu::report
{

namespace
{

constexpr std::string_view kStyle = R"(
body{font:14px/1.5 sans-serif;margin:0 auto;max-width:1100px;padding:12px;color:#222}
h1{font-size:22px;margin:0 0 4px}
.batch{color:#666;margin:0 0 12px}
.summary{display:flex;flex-wrap:wrap;gap:8px 24px;padding:10px 14px;background:#f4f6f8;border-radius:6px}
.summary .figure b{font-size:18px}
.summary .bad b{color:#c62828}
.failed-lines{margin:8px 0 0;padding:8px 14px;background:#fdecea;border-left:4px solid #c62828}
.failed-lines a{margin-right:10px;color:#c62828}
ol.lines{list-style:none;padding:0}
.line{border:1px solid #ddd;border-radius:6px;margin:12px 0;padding:10px 14px}
.line.failed{border-color:#c62828;border-left-width:6px}
.line h2{font-size:16px;margin:0 0 4px;overflow-wrap:anywhere}
.line .number{color:#888;margin-right:6px}
.line .kind{font-size:12px;color:#555;background:#eee;border-radius:3px;padding:1px 5px;margin-right:6px}
.line p{margin:3px 0;overflow-wrap:anywhere}
.thumbs{display:flex;flex-wrap:wrap;gap:6px;margin:6px 0}
.thumbs img,.repeats img{width:110px;height:110px;object-fit:contain;background:#fafafa;border:1px solid #eee}
.picture{display:inline-flex;flex-direction:column;font-size:12px;margin:0 6px 6px 0}
.size.small,.unreadable{color:#c00}
.repeat{color:#a60}
.video video{display:block;width:320px;max-width:100%;background:#000;margin:6px 0 2px}
.failures{margin:6px 0 0;padding:6px 10px 6px 28px;background:#fdecea;color:#b71c1c}
.failures li{overflow-wrap:anywhere;white-space:pre-wrap}
.skipped{color:#2e7d32}
)";

// For whole numbers only; the seconds, which have a decimal mark, go through to_chars in
// renderBatchReport.
void appendNumber(std::string& out, long long value)
{
    out += std::to_string(value);
}

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Only web addresses become links: a line may be a local path or anything at all, and a link
// with another scheme (javascript:, data:) would run what the line says.
bool isWebAddress(std::string_view address)
{
    auto startsWith = [&](std::string_view prefix) {
        if (address.size() < prefix.size())
            return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = address[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i])
                return false;
        }
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

// A web address as an attribute: its bytes are kept as the user gave them, only non-ASCII bytes,
// controls, spaces and the characters that would end the attribute are percent-encoded.
std::string webLink(std::string_view gbkAddress)
{
    const std::string utf8 = runtime::GbkToUtf8Lossy(gbkAddress);
    std::string out;
    out.reserve(utf8.size());
    for (unsigned char c : utf8) {
        // "%" is not in this list, so an address that already holds "%20" keeps it instead of
        // turning into "%2520". A space becomes "%20" and a double quote "%22".
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' ||
            c == '`') {
            // Room for "%", two digits and the closing zero. The unsigned char matters: a negative
            // char would print as more than two digits.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else if (c == '&') {
            out += "&amp;";
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string kindLabel(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Item:
        return "宝贝";
    case EntryKind::Picture:
        return "图片";
    case EntryKind::Package:
        return "数据包";
    }
    // Reached only by a value outside the enumeration, which gets an empty label.
    return {};
}

std::string lastComponent(std::string_view path)
{
    // Searching the GBK bytes is enough: "/" is 0x2F, and the second byte of a GBK character
    // starts at 0x40, so no character is cut.
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A picture by its thumbnail, linked to the picture itself, with what the seller should know of
// it: too small for the zoom view, one of a group of repeats, unreadable.
void appendView(std::string& out, const GbkText& picture, const PictureView& view)
{
    out += "<span class=\"picture\"><a href=\"";
    out += relativeLink(picture);
    out += "\">";
    // A picture libvips cannot read may still be one a browser shows: it is shown itself.
    out += "<img src=\"";
    out += relativeLink(view.thumbnail.empty() ? picture : view.thumbnail);
    out += "\" loading=\"lazy\" alt=\"";
    out += htmlText(lastComponent(picture));
    out += "\">";
    out += "</a>";
    if (view.width > 0) {
        out += view.small ? "<span class=\"size small\">" : "<span class=\"size\">";
        appendNumber(out, view.width);
        out += "×";
        appendNumber(out, view.height);
        if (view.small)
            out += " 小于700像素";
        out += "</span>";
    }
    if (view.group > 0) {
        out += "<a class=\"repeat\" href=\"#repeat-";
        appendNumber(out, view.group);
        out += "\">重复图片 ";
        appendNumber(out, view.group);
        out += "</a>";
    }
    if (!view.failure.empty()) {
        out += "<span class=\"unreadable\">无法读取：";
        out += htmlText(view.failure);
        out += "</span>";
    }
    out += "</span>";
}

void appendRepeats(std::string& out, const std::vector<std::vector<RepeatedPicture>>& groups)
{
    if (groups.empty())
        return;
    out += "<section class=\"repeats\" id=\"repeats\">\n<h2>重复的图片</h2>\n";
    int number = 0;
    for (const std::vector<RepeatedPicture>& group : groups) {
        out += "<div class=\"group\" id=\"repeat-";
        appendNumber(out, ++number);
        out += "\"><b>重复图片 ";
        appendNumber(out, number);
        out += "</b>";
        for (const RepeatedPicture& member : group) {
            out += "<span class=\"picture\"><a href=\"";
            out += relativeLink(member.picture);
            out += "\">";
            if (!member.thumbnail.empty()) {
                out += "<img src=\"";
                out += relativeLink(member.thumbnail);
                out += "\" loading=\"lazy\" alt=\"";
                out += htmlText(lastComponent(member.picture));
                out += "\">";
            }
            out += "</a><a href=\"#line-";
            appendNumber(out, member.line);
            out += "\">第 ";
            appendNumber(out, member.line);
            out += " 行</a></span>";
        }
        out += "</div>\n";
    }
    out += "</section>\n";
}

void appendEntry(std::string& out, const ReportEntry& entry)
{
    const bool failed = !entry.failures.empty();
    out += "<li class=\"line";
    out += failed ? " failed\"" : "\"";
    out += " id=\"line-";
    appendNumber(out, entry.line);
    out += "\">\n<h2><span class=\"number\">";
    appendNumber(out, entry.line);
    out += "</span><span class=\"kind\">";
    out += kindLabel(entry.kind);
    out += "</span>";
    if (!entry.title.empty()) {
        out += "<span class=\"title\">";
        out += htmlText(entry.title);
        out += "</span>";
    }
    out += "</h2>\n<p class=\"address\">";
    if (isWebAddress(entry.address)) {
        out += "<a href=\"";
        out += webLink(entry.address);
        out += "\">";
        out += htmlText(entry.address);
        out += "</a>";
    } else {
        out += htmlText(entry.address);
    }
    out += "</p>\n";
    if (!entry.folder.empty()) {
        out += "<p class=\"folder\">文件夹：<a href=\"";
        out += relativeLink(entry.folder);
        out += "/\">";
        out += htmlText(entry.folder);
        out += "</a></p>\n";
    }
    if (!entry.pictures.empty()) {
        out += "<div class=\"thumbs\">";
        for (std::size_t i = 0; i < entry.pictures.size(); ++i) {
            const GbkText& picture = entry.pictures[i];
            const std::string link = relativeLink(picture);
            if (i >= entry.views.size() || !entry.views[i].made) {
                out += "<a href=\"";
                out += link;
                out += "\"><img src=\"";
                out += link;
                out += "\" loading=\"lazy\" alt=\"";
                out += htmlText(lastComponent(picture));
                out += "\"></a>";
                continue;
            }
            appendView(out, picture, entry.views[i]);
        }
        out += "</div>\n";
    }
    if (!entry.video.empty()) {
        // Nothing of the video is read before the user plays it: a page of many items stays
        // quick to open.
        const std::string link = relativeLink(entry.video);
        out += "<div class=\"video\"><video controls preload=\"none\" src=\"";
        out += link;
        out += "\"></video><a href=\"";
        out += link;
        out += "\">";
        out += htmlText(lastComponent(entry.video));
        out += "</a></div>\n";
    }
    if (!entry.skippedAs.empty()) {
        out += "<p class=\"skipped\">";
        out += htmlText(entry.skippedAs);
        out += "</p>\n";
    } else if (entry.kind == EntryKind::Item) {
        out += "<p class=\"counts\">描述图片 ";
        appendNumber(out, entry.descriptionPictures);
        out += " 张";
        if (!entry.descriptionPage.empty()) {
            out += "（<a href=\"";
            out += relativeLink(entry.descriptionPage);
            out += "\">";
            out += htmlText(lastComponent(entry.descriptionPage));
            out += "</a>）";
        }
        out += "，其他图片 ";
        appendNumber(out, entry.otherPictures);
        out += " 张</p>\n";
    }
    if (failed) {
        out += "<ul class=\"failures\">";
        for (const GbkText& failure : entry.failures) {
            out += "<li>";
            out += htmlText(failure);
            out += "</li>";
        }
        out += "</ul>\n";
    }
    out += "</li>\n";
}

} // namespace

GbkText reportFileName()
{
    // Every character of this fixed name exists in GBK, so the result is used without a test. A
    // new name must keep to that.
    return *runtime::Utf8ToGbk("淘图报告.html");
}

std::string htmlText(std::string_view gbk)
{
    // Converted before escaping, so the loop meets UTF-8, where the bytes of a multi-byte
    // character are all 0x80 or above and cannot match a case below. Both kinds of quote are
    // escaped because the result also stands inside attributes such as alt.
    const std::string utf8 = runtime::GbkToUtf8Lossy(gbk);
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 8);
    for (char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string relativeLink(std::string_view gbkPath)
{
    std::string out;
    std::size_t start = 0;
    // "<=" lets a path that ends in "/" run once more with an empty part, which keeps that slash:
    // "a/" stays "a/". The empty path gives the empty link.
    while (start <= gbkPath.size()) {
        std::size_t end = gbkPath.find('/', start);
        if (end == std::string_view::npos)
            end = gbkPath.size();
        if (start > 0)
            out += '/';
        // Each part is encoded by itself so that the separators stay "/". "a#1/b c.jpg" becomes
        // "a%231/b%20c.jpg"; a bare "#" would start a fragment and cut the file name short.
        for (unsigned char c : runtime::GbkToUtf8Lossy(gbkPath.substr(start, end - start))) {
            if (isUnreserved(c)) {
                out += static_cast<char>(c);
            } else {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                out += hex;
            }
        }
        start = end + 1;
    }
    return out;
}

std::string renderBatchReport(const ReportSummary& summary, const std::vector<ReportEntry>& entries)
{
    std::string out;
    out.reserve(4096 + entries.size() * 1024);
    out += "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>淘图报告 ";
    out += htmlText(summary.batchName);
    out += "</title>\n<style>";
    out += kStyle;
    out += "</style>\n</head>\n<body>\n<h1>淘图报告</h1>\n<p class=\"batch\">";
    out += htmlText(summary.batchName);
    if (summary.stopped)
        out += "（批次提前停止）";
    out += "</p>\n<div class=\"summary\" id=\"summary\">";
    auto figure = [&out](std::string_view label, long long value, bool bad) {
        out += bad ? "<span class=\"figure bad\">" : "<span class=\"figure\">";
        out += label;
        out += "：<b>";
        appendNumber(out, value);
        out += "</b></span>";
    };
    figure("宝贝", summary.items, false);
    figure("图片", summary.pictures, false);
    if (summary.videos > 0)
        figure("视频", summary.videos, false);
    if (summary.archived > 0)
        figure("存档跳过", summary.archived, false);
    figure("失败", summary.failures, summary.failures > 0);
    // to_chars: the window may have set a locale whose decimal mark is a comma.
    char seconds[32];
    const auto written =
        std::to_chars(seconds, seconds + sizeof seconds,
                      summary.seconds < 0 ? 0.0 : summary.seconds, std::chars_format::fixed, 1);
    out += "<span class=\"figure\">用时：<b>";
    out.append(seconds, written.ptr);
    out += "</b> 秒</span></div>\n";

    bool anyFailed = false;
    for (const ReportEntry& entry : entries) {
        if (entry.failures.empty())
            continue;
        if (!anyFailed)
            out += "<p class=\"failed-lines\">失败的行：";
        anyFailed = true;
        out += "<a href=\"#line-";
        appendNumber(out, entry.line);
        out += "\">第 ";
        appendNumber(out, entry.line);
        out += " 行</a>";
    }
    if (anyFailed)
        out += "</p>\n";

    appendRepeats(out, summary.repeated);
    out += "<ol class=\"lines\">\n";
    for (const ReportEntry& entry : entries)
        appendEntry(out, entry);
    out += "</ol>\n</body>\n</html>\n";
    return out;
}

} // namespace taotu::report
