#pragma once
// JSON values as the program uses them: objects keep the order in which their members were
// written, so a reply whose owner fixes a key order goes out in that order, and find a key by
// its hash, so an object of many keys reads and writes in linear time.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/json_object_map.h"
#include "common/result.h"

namespace lark {

using Json = nlohmann::basic_json<IndexedObjectMap>;

// The deepest nesting of arrays and objects a stored or received value may have.
inline constexpr std::size_t max_json_depth = 127;

// Reads exactly one JSON value: surrounding space, tab, line feed and carriage return are
// allowed; a byte-order mark, trailing data, or nesting deeper than max_json_depth are refused.
// The error is a short description of what is wrong.
Result<Json> parse_json_strict(std::string_view text);

// The same, and also refuses an outermost object that names one of `unique_keys` more than
// once (elsewhere, and for other keys, the last occurrence of a key wins).
Result<Json> parse_json_strict_unique_keys(std::string_view text, std::initializer_list<std::string_view> unique_keys);

// Puts the members of every object, at every level, in ascending byte order of their keys.
void sort_object_keys(Json& value);

// The nesting depth of arrays and objects in a value (a scalar has depth 0). Iterative, so a
// deep value cannot exhaust the stack.
std::size_t json_depth(const Json& value);

}  // namespace lark
