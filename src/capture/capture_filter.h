#pragma once
// The capture filter the page may send: a short expression of a few allowed characters.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace lark {

inline constexpr std::size_t max_capture_filter_bytes = 600;

// True when every character is an ASCII letter, a digit or one of " .:()[]+&>=".
bool check_capture_filter(std::string_view filter);

// The filter to compile: none for an absent or blank one; fails with "That capture filter is not
// valid." when it is too long or holds another character. Unicode white space around it is trimmed.
Result<std::optional<std::string>> capture_filter_to_compile(const std::optional<std::string>& filter);

}  // namespace lark
