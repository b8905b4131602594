#pragma once
// Reading JSON text whose nesting is bounded while it is read: a value deeper than the limit
// stops the reader at the first bracket too many, before anything deeper is built.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace lark {

struct JsonTooDeep {
    // The key of the outermost object under which the limit was passed, when there is one.
    std::optional<std::string> outer_key;
};

struct JsonReadFailure {
    std::optional<JsonTooDeep> too_deep;  // empty: the text is not JSON
    std::string description;
};

// Strings without escapes of at least this many bytes are read in bulk (one copy out of the text)
// rather than character by character.
inline constexpr std::size_t bulk_string_bytes = 1024;

// Reads exactly one JSON value nested at most `max_depth` levels (a scalar has depth 0). The
// outcome is the same for every `bulk_from`; tests and the fuzz target vary it to show that.
std::expected<Json, JsonReadFailure> parse_json_bounded(std::string_view text, std::size_t max_depth,
                                                        std::size_t bulk_from = bulk_string_bytes);
// The same, releasing the text as soon as its long strings are lifted out, so that a large
// argument is held at most twice at any moment (text and strings, then strings and tree).
std::expected<Json, JsonReadFailure> parse_json_bounded(std::string&& text, std::size_t max_depth,
                                                        std::size_t bulk_from = bulk_string_bytes);

}  // namespace lark
