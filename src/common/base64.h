#pragma once
// Base64 in the standard alphabet (A-Z, a-z, 0-9, "+", "/") with "=" padding.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lark {

// The padded encoding of the bytes.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// The same for the bytes of a text.
std::string base64_encode(std::string_view bytes);

// The length of base64_encode's result for a given number of bytes.
std::size_t base64_encoded_length(std::size_t byte_count);

// Decodes canonical text only: a length that is a multiple of four, padding exactly where the
// length needs it, no character outside the alphabet (no line breaks or spaces), and no stray bits
// in the last symbol. Anything else gives nothing.
std::optional<std::vector<std::uint8_t>> base64_decode_canonical(std::string_view text);

// The same, decoding into the text's own storage (the bytes are never longer than their text), so
// a large text needs no second buffer. False, with the text's contents unspecified, for text
// that is not canonical.
bool base64_decode_canonical_in_place(std::string& text);

// The same, with the bytes as a text.
std::optional<std::string> base64_decode_text(std::string_view text);

}  // namespace lark
