#pragma once

#include <mutex>
#include <string_view>

#include "runtime/text.h"

// The seller tool's import format: GBK, CR LF line ends, no byte-order mark; the header lines,
// then one record per item, 58 fields each. A record under construction carries the marker "|||"
// where its quoted fields put a double quote; serialising turns the markers into quotes.

namespace taotu::package
{

using runtime::ByteBlock;
using runtime::GbkText;

// The marker that stands for a field's enclosing double quote while the record is built.
inline constexpr std::string_view kQuoteMarker = "|||";

// A quoted field: marker, the text with every double quote doubled and every "|||" in it written
// as a doubled quote (so no text of the page can close the field early), marker.
GbkText QuotedField(std::string_view text);
// A bare field: the text as it is, unless it holds a comma, a double quote, a line break or the
// marker; such a text would split the record, so it is written as a quoted field instead.
GbkText BareField(std::string_view text);

// A record's text with every run of three or more double quotes shrunk to two (up to 999 passes)
// and every marker turned into a double quote: the record as the file holds it.
GbkText SerializeRecord(std::string_view record);
// The complete contents of an independent package: the header, CR LF, the serialised record.
ByteBlock SerializePackage(std::string_view record);

// The records of one batch's combined package, newest first, each followed by CR LF. Empty at the
// start of every batch. Thread-safe.
class CombinedPackage
{
  public:
    void reset();
    // Puts the record (already serialised) of the item on line `line` in front and gives the
    // whole file's contents. Records come in list order.
    ByteBlock addNewest(int line, std::string_view serialisedRecord);
    // Takes out the records of the items from line `line` on, which a continued batch exports
    // again.
    void dropFrom(int line);

  private:
    std::mutex m_mutex;
    GbkText m_text;
    // Each record's line and its length with its line end, the newest last.
    std::vector<std::pair<int, std::size_t>> m_records;
};

} // namespace taotu::package
