#pragma once
// Trimming text from outside the program in the Unicode sense. Bytes that do not form a valid
// UTF-8 character are never white space, so any byte string is handled.
#include <string_view>

namespace lark {

// Removes every Unicode White_Space character (tab to carriage return, space, U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) from both ends. A byte-order
// mark is not white space.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace lark
