#include "common/white_space.h"

#include <optional>

namespace lark {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

unsigned char byte_at(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

// Every white-space character outside ASCII takes two or three bytes, so only those lengths need
// decoding; anything else that is not ASCII is simply not white space.
std::optional<char32_t> character_at(std::string_view text, std::size_t start, std::size_t length) {
    if (start + length > text.size()) return std::nullopt;
    const unsigned char lead = byte_at(text, start);
    for (std::size_t i = 1; i < length; ++i)
        if ((byte_at(text, start + i) & 0xC0) != 0x80) return std::nullopt;
    if (length == 1) return lead < 0x80 ? std::optional<char32_t>(lead) : std::nullopt;
    if (length == 2 && (lead & 0xE0) == 0xC0)
        return static_cast<char32_t>(((lead & 0x1F) << 6) | (byte_at(text, start + 1) & 0x3F));
    if (length == 3 && (lead & 0xF0) == 0xE0)
        return static_cast<char32_t>(((lead & 0x0F) << 12) | ((byte_at(text, start + 1) & 0x3F) << 6) |
                                     (byte_at(text, start + 2) & 0x3F));
    return std::nullopt;
}

// The length of the white-space character that begins at `start`, or 0.
std::size_t white_space_at(std::string_view text, std::size_t start) {
    for (std::size_t length = 1; length <= 3; ++length) {
        const auto c = character_at(text, start, length);
        const char32_t smallest = length == 1 ? 0 : length == 2 ? 0x80 : 0x800;  // no overlong forms
        if (c && *c >= smallest && is_white_space(*c)) return length;
    }
    return 0;
}

// The length of the white-space character that ends at `end`, or 0.
std::size_t white_space_before(std::string_view text, std::size_t end) {
    for (std::size_t length = 1; length <= 3 && length <= end; ++length)
        if (white_space_at(text, end - length) == length) return length;
    return 0;
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t length = white_space_at(text, start);
        if (length == 0) break;
        start += length;
    }
    std::size_t end = text.size();
    while (end > start) {
        const std::size_t length = white_space_before(text, end);
        if (length == 0 || end - length < start) break;
        end -= length;
    }
    return text.substr(start, end - start);
}

}  // namespace lark
