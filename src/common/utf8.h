#pragma once
// UTF-8 text from outside the program: checked, and repaired rather than refused.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lark {

bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, one replacement per maximal
// ill-formed subpart (the usual lossy conversion). Valid text comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

// Removes every Unicode White_Space character from both ends. The text must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// The non-empty runs of characters between Unicode White_Space, in order. The text must be valid
// UTF-8.
std::vector<std::string_view> split_words(std::string_view text);

// The first `count` characters (code points) of valid UTF-8 text (all of it when it is shorter).
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace lark
