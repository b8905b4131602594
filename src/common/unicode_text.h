#pragma once
// Valid UTF-8 text as the update record needs it: trimming of white space in the Unicode sense,
// and cutting to a number of characters (code points).
#include <cstddef>
#include <string>
#include <string_view>

namespace lark {

// Removes every Unicode White_Space character from both ends. The text must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// The first `count` characters of valid UTF-8 text (all of it when it is shorter).
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace lark
