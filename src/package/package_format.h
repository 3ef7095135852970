#pragma once

#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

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
//
// The package file is written whole once, at the batch's end (and after a stop), from these
// records; meanwhile each record is appended, as it comes, to a journal beside the file (its name
// + ".journal"), so what the batch exported is on disk after every item at the cost of that
// item's record alone. A journal left beside a package is the record of a run that did not end:
// the next batch into that folder takes its records in, each replaced when that batch exports its
// line again.
class CombinedPackage
{
  public:
    void reset();
    // The package file of this batch's records; empty before its first record.
    GbkText path() const;
    void setPath(std::string_view path);
    // Puts the record (already serialised) of the item on line `line` in front, in place of an
    // earlier record of that line.
    void addNewest(int line, std::string_view serialisedRecord);
    // The whole file's contents: the header, CR LF and the records, newest first.
    ByteBlock contents() const;
    // Takes out the records of the items from line `line` on, which a continued batch exports
    // again.
    void dropFrom(int line);
    // The journal's entries of the records kept, oldest first: what a journal is after dropFrom.
    ByteBlock journal() const;

  private:
    mutable std::mutex m_mutex;
    GbkText m_path;
    std::vector<std::pair<int, GbkText>> m_records; // each record's line and text, the newest last
};

// One record as the journal holds it: "#" line " " length CR LF, the serialised record, CR LF.
ByteBlock JournalEntry(int line, std::string_view serialisedRecord);
// The records of a journal, in the order appended, each with its line; an entry cut short (the
// run ended while writing it) and what follows it are left out.
std::vector<std::pair<int, GbkText>> ReadJournal(std::string_view journal);
// The package file's contents from a journal's records: the newest first.
ByteBlock PackageFromJournal(std::string_view journal);

} // namespace taotu::package
