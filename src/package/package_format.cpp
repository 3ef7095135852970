#include "package/package_format.h"

#include "app/text_catalogue.h"

namespace taotu::package
{

using namespace runtime;

namespace
{

constexpr int kQuoteRunPasses = 999;

// The end of the character at i: a byte of 0x80 or above starts a two-byte character, as the
// text primitives read GBK.
std::size_t characterEnd(std::string_view t, std::size_t i)
{
    return static_cast<unsigned char>(t[i]) >= 0x80 && i + 1 < t.size() ? i + 2 : i + 1;
}

bool recordBreaking(char c)
{
    return c == '"' || c == ',' || c == '\r' || c == '\n';
}

// A field's text as the record can hold it. A lead byte followed by a quote, a comma or a line
// break, or standing last, is no GBK character: read character by character it would hide that
// byte from the quoting (or swallow the closing quote), while a CSV reader sees it. Such a lead
// byte becomes "?"; every real character stays as it is.
GbkText recordSafe(std::string_view text)
{
    GbkText out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out += text[i];
        } else if (i + 1 < text.size() && !recordBreaking(text[i + 1])) {
            out.append(text.substr(i, 2));
            ++i;
        } else {
            out += '?';
        }
    }
    return out;
}

// Turns each quoted field's markers into quotes. A field's text never holds the marker (quoting
// writes it as a doubled quote) but may begin or end with a bar or two, so a plain replace would
// take "a|" + "|||" for a marker followed by a bar and close the field early, shifting every
// later column. The opening marker stands at a field's start; its closing marker is the first
// one after it that ends the record or stands before a comma. The walk goes character by
// character, so the bar that ends a two-byte character is no part of a marker. A marker found
// anywhere else turns into a quote as well.
GbkText markersToQuotes(std::string_view t)
{
    auto markerAt = [t](std::size_t i) { return t.substr(i).starts_with(kQuoteMarker); };
    GbkText out;
    out.reserve(t.size());
    std::size_t i = 0;
    bool fieldStart = true;
    while (i < t.size()) {
        if (fieldStart && markerAt(i)) {
            const std::size_t textStart = i + kQuoteMarker.size();
            std::size_t close = std::string_view::npos;
            for (std::size_t k = textStart; k < t.size(); k = characterEnd(t, k)) {
                const std::size_t after = k + kQuoteMarker.size();
                if (markerAt(k) && (after == t.size() || t[after] == ',')) {
                    close = k;
                    break;
                }
            }
            if (close == std::string_view::npos)
                break; // no field closes here: the rest as a plain replace
            out += '"';
            out.append(t.substr(textStart, close - textStart));
            out += '"';
            i = close + kQuoteMarker.size();
            fieldStart = false;
            continue;
        }
        fieldStart = t[i] == ',';
        const std::size_t next = characterEnd(t, i);
        out.append(t.substr(i, next - i));
        i = next;
    }
    out.append(TxtReplace(t.substr(i), kQuoteMarker, "\""));
    return out;
}

} // namespace

GbkText QuotedField(std::string_view text)
{
    const GbkText safe = recordSafe(text);
    const GbkText doubled = TxtReplace(TxtReplace(safe, "\"", "\"\""), kQuoteMarker, "\"\"");
    return TxtJoin(kQuoteMarker, doubled, kQuoteMarker);
}

GbkText BareField(std::string_view text)
{
    GbkText safe = recordSafe(text);
    for (std::string_view breaking : {",", "\"", "\r", "\n", "|||"})
        if (TxtFind(safe, breaking) >= 1)
            return QuotedField(safe);
    return safe;
}

GbkText SerializeRecord(std::string_view record)
{
    GbkText t(record);
    for (int pass = 0; pass < kQuoteRunPasses && TxtFind(t, "\"\"\"") >= 1; ++pass)
        t = TxtReplace(t, "\"\"\"", "\"\"");
    return markersToQuotes(t);
}

ByteBlock SerializePackage(std::string_view record)
{
    return TxtJoin(app::texts().packageHeader, "\r\n", SerializeRecord(record));
}

void CombinedPackage::reset()
{
    std::lock_guard lock(m_mutex);
    m_path.clear();
    m_records.clear();
}

GbkText CombinedPackage::path() const
{
    std::lock_guard lock(m_mutex);
    return m_path;
}

void CombinedPackage::setPath(std::string_view path)
{
    std::lock_guard lock(m_mutex);
    m_path = GbkText(path);
}

void CombinedPackage::addNewest(int line, std::string_view serialisedRecord)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_records, [line](const auto& record) { return record.first == line; });
    m_records.emplace_back(line, GbkText(serialisedRecord));
}

ByteBlock CombinedPackage::contents() const
{
    std::lock_guard lock(m_mutex);
    ByteBlock out = TxtJoin(app::texts().packageHeader, "\r\n");
    std::size_t size = out.size();
    for (const auto& record : m_records)
        size += record.second.size() + 2;
    out.reserve(size);
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it) {
        out += it->second;
        out += "\r\n";
    }
    return out;
}

void CombinedPackage::dropFrom(int line)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_records, [line](const auto& record) { return record.first >= line; });
}

ByteBlock CombinedPackage::journal() const
{
    std::lock_guard lock(m_mutex);
    ByteBlock out;
    for (const auto& [line, record] : m_records)
        out += JournalEntry(line, record);
    return out;
}

ByteBlock JournalEntry(int line, std::string_view serialisedRecord)
{
    return TxtJoin("#", IntToTxt(line), " ",
                   IntToTxt(static_cast<int64_t>(serialisedRecord.size())), "\r\n",
                   serialisedRecord, "\r\n");
}

std::vector<std::pair<int, GbkText>> ReadJournal(std::string_view journal)
{
    std::vector<std::pair<int, GbkText>> records;
    std::size_t at = 0;
    while (at < journal.size()) {
        const std::size_t head = journal.find("\r\n", at);
        if (journal[at] != '#' || head == std::string_view::npos)
            break;
        const std::string_view fields = journal.substr(at + 1, head - at - 1);
        const std::size_t space = fields.find(' ');
        if (space == std::string_view::npos)
            break;
        const std::string_view lineText = fields.substr(0, space);
        const std::string_view lengthText = fields.substr(space + 1);
        if (lineText.empty() || lengthText.empty() ||
            lineText.find_first_not_of("0123456789") != std::string_view::npos ||
            lengthText.find_first_not_of("0123456789") != std::string_view::npos ||
            lengthText.size() > 12 || lineText.size() > 9)
            break;
        const std::size_t length = std::stoull(std::string(lengthText));
        const std::size_t start = head + 2;
        if (start + length + 2 > journal.size() || journal.substr(start + length, 2) != "\r\n")
            break;
        records.emplace_back(std::stoi(std::string(lineText)),
                             GbkText(journal.substr(start, length)));
        at = start + length + 2;
    }
    return records;
}

ByteBlock PackageFromJournal(std::string_view journal)
{
    CombinedPackage package;
    for (const auto& [line, record] : ReadJournal(journal))
        package.addNewest(line, record);
    return package.contents();
}

} // namespace taotu::package
