#pragma once
// Valid UTF-8 text handled in the Unicode sense: white space (the White_Space property), words,
// and cutting to a number of characters (code points).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lark {

bool is_white_space(char32_t character);

// Removes every Unicode White_Space character from both ends. The text must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// The non-empty runs of characters between white space, in order. The text must be valid UTF-8.
std::vector<std::string_view> split_words(std::string_view text);

// The first `count` characters of valid UTF-8 text (all of it when it is shorter).
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace lark
