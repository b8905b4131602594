#pragma once
// Standard base64 (alphabet A-Z, a-z, 0-9, "+", "/") with "=" padding.
#include <optional>
#include <string>
#include <string_view>

namespace lark {

std::string base64_encode(std::string_view bytes);

// The bytes, or nothing when the text is not padded standard base64 (no white space allowed).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace lark
