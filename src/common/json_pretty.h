#pragma once
// The pretty form of every JSON file the program writes: two-space indent, one member or
// element per line, ": " after a key, "{}" and "[]" for empty containers, no line break after
// the last bracket. Stored files put object members in byte order of their keys, so an
// unchanged value always gives the same text.
#include <string>
#include <string_view>

#include "common/json.h"

namespace lark {

enum class KeyOrder {
    byte_order,  // ascending byte order of the keys' UTF-8 text, at every level
    as_written,  // the order in which the members were added (records with a fixed field order)
};

std::string write_pretty_json(const Json& value, KeyOrder order = KeyOrder::byte_order);

// Appends the text as a JSON string: quotation mark and backslash escaped with a backslash,
// U+0008, U+0009, U+000A, U+000C, U+000D as \b \t \n \f \r, other characters below U+0020 as
// \u00 and two lower-case hex digits, everything else (including "/" and U+007F) as it is.
// Ill-formed UTF-8 is written as U+FFFD.
void append_json_string(std::string& out, std::string_view text);

}  // namespace lark
