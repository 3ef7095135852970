#pragma once

#include "runtime/text.h"

// Why a page's data object or a saved answer could not be read, as a typed value: the pure
// readers give it, the outcome carries it, and the one renderer words it (renderParseCause).

namespace taotu::batch
{

using runtime::GbkText;

// Why a data object, an API answer or a description answer gave nothing to go on. The log words
// it from the catalogue; the JSON parser's own (English) words never reach it.
enum class ParseReason {
    None,
    Empty,         // an empty file, or one that cannot be read
    NoObject,      // no JSON object in the bytes
    NotClosed,     // an object in a page that does not end
    NotJson,       // an object that does not parse
    NoPictures,    // it parses, but names none of the item's pictures
    AnswerFailed,  // the API's ret says the call failed (detail: the ret text)
    NoDescription, // an answer without the description
};

struct ParseCause {
    ParseReason reason = ParseReason::None;
    GbkText where;  // what was read, when it matters: a page's object marker, an API's name
    GbkText detail; // the marketplace's own words: the ret text of a failed answer
};

} // namespace taotu::batch
