#include "common/base64.h"

#include <array>

namespace lark {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t not_in_alphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> make_symbol_values() {
    std::array<std::uint8_t, 256> values{};
    values.fill(not_in_alphabet);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return values;
}

constexpr std::array<std::uint8_t, 256> symbol_values = make_symbol_values();

}  // namespace

std::size_t base64_encoded_length(std::size_t byte_count) { return (byte_count + 2) / 3 * 4; }

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string text(base64_encoded_length(bytes.size()), '=');
    char* out = text.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        *out++ = alphabet[(group >> 18) & 0x3F];
        *out++ = alphabet[(group >> 12) & 0x3F];
        *out++ = alphabet[(group >> 6) & 0x3F];
        *out++ = alphabet[group & 0x3F];
    }
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (left == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
        *out++ = alphabet[(group >> 18) & 0x3F];
        *out++ = alphabet[(group >> 12) & 0x3F];
        if (left == 2) *out = alphabet[(group >> 6) & 0x3F];
    }
    return text;
}

namespace {

// Decodes canonical text to `out`, which may be the text's own first byte: each group of four
// symbols is read before its three bytes are written behind it. The count written, or nothing.
template <class Byte>
std::optional<std::size_t> decode_canonical(std::string_view text, Byte* out) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = (text[text.size() - 2] == '=') ? 2 : 1;
    const std::size_t symbols = text.size() - padding;
    const std::size_t whole_groups = symbols / 4;
    Byte* const start = out;
    for (std::size_t group_index = 0; group_index < whole_groups; ++group_index) {
        const char* in = text.data() + group_index * 4;
        const std::uint8_t a = symbol_values[static_cast<unsigned char>(in[0])];
        const std::uint8_t b = symbol_values[static_cast<unsigned char>(in[1])];
        const std::uint8_t c = symbol_values[static_cast<unsigned char>(in[2])];
        const std::uint8_t d = symbol_values[static_cast<unsigned char>(in[3])];
        // Symbol values are below 64; the mark for anything else has the top bits set.
        if (((a | b | c | d) & 0xC0) != 0) return std::nullopt;
        const std::uint32_t group = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
        *out++ = static_cast<Byte>(group >> 16);
        *out++ = static_cast<Byte>(group >> 8);
        *out++ = static_cast<Byte>(group);
    }
    std::uint32_t group = 0;
    for (std::size_t i = whole_groups * 4; i < symbols; ++i) {
        const std::uint8_t value = symbol_values[static_cast<unsigned char>(text[i])];
        if (value == not_in_alphabet) return std::nullopt;
        group = (group << 6) | value;
    }
    if (padding == 2) {
        if ((group & 0x0F) != 0) return std::nullopt;  // stray bits in the last symbol
        *out++ = static_cast<Byte>(group >> 4);
    } else if (padding == 1) {
        if ((group & 0x03) != 0) return std::nullopt;
        *out++ = static_cast<Byte>(group >> 10);
        *out++ = static_cast<Byte>(group >> 2);
    }
    return static_cast<std::size_t>(out - start);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> base64_decode_canonical(std::string_view text) {
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    const std::optional<std::size_t> written = decode_canonical(text, bytes.data());
    if (!written) return std::nullopt;
    bytes.resize(*written);
    return bytes;
}

bool base64_decode_canonical_in_place(std::string& text) {
    const std::optional<std::size_t> written = decode_canonical(std::string_view(text), text.data());
    if (!written) return false;
    text.resize(*written);
    return true;
}

std::string base64_encode(std::string_view bytes) {
    return base64_encode(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::string> base64_decode_text(std::string_view text) {
    auto bytes = base64_decode_canonical(text);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace lark
