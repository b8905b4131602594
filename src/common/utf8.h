#pragma once
// UTF-8 text from outside the program: checked, and repaired rather than refused.
#include <string>
#include <string_view>

namespace lark {

bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, one replacement per maximal
// ill-formed subpart (the usual lossy conversion). Valid text comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

}  // namespace lark
