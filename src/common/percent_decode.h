#pragma once
// Percent-decoding of the paths of page and command requests.
#include <optional>
#include <string>
#include <string_view>

namespace lark {

// The text with every "%XY" escape decoded; nothing when an escape is malformed ("%zz", or a
// "%" too close to the end) or decodes to a NUL byte.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace lark
