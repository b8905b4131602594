#pragma once
// ASCII letter case, for protocol and file-name text where only ASCII letters fold.
#include <string>
#include <string_view>

namespace lark {

std::string lower_ascii(std::string_view text);
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);
bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix);

}  // namespace lark
