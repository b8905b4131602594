#pragma once
// Standard base64 (RFC 4648 alphabet with "+" and "/", "=" padding).
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lark {

std::string encode_base64(std::span<const unsigned char> bytes);

// Decodes strictly: the length is a multiple of four, padding is present where the data needs
// it and only there, every symbol is from the standard alphabet (no white space, no line
// breaks), and the unused low bits of the last symbol are zero. Nothing when any of that fails.
std::optional<std::string> decode_base64_strict(std::string_view text);

}  // namespace lark
