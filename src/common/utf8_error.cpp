#include "common/utf8_error.h"

namespace lark {
namespace {

bool in_range(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

}  // namespace

std::optional<Utf8Error> find_utf8_error(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        std::size_t width = 0;
        unsigned char second_low = 0x80, second_high = 0xBF;
        if (in_range(lead, 0xC2, 0xDF)) {
            width = 2;
        } else if (in_range(lead, 0xE0, 0xEF)) {
            width = 3;
            if (lead == 0xE0) second_low = 0xA0;
            if (lead == 0xED) second_high = 0x9F;
        } else if (in_range(lead, 0xF0, 0xF4)) {
            width = 4;
            if (lead == 0xF0) second_low = 0x90;
            if (lead == 0xF4) second_high = 0x8F;
        } else {
            return Utf8Error{start, 1};
        }
        for (std::size_t k = 1; k < width; ++k) {
            if (start + k >= size) return Utf8Error{start, std::nullopt};
            const unsigned char next = bytes[start + k];
            const bool fits = k == 1 ? in_range(next, second_low, second_high) : in_range(next, 0x80, 0xBF);
            if (!fits) return Utf8Error{start, k};
        }
        i = start + width;
    }
    return std::nullopt;
}

std::string utf8_error_text(const Utf8Error& error) {
    if (error.invalid_length)
        return "invalid utf-8 sequence of " + std::to_string(*error.invalid_length) + " bytes from index " +
               std::to_string(error.valid_up_to);
    return "incomplete utf-8 byte sequence from index " + std::to_string(error.valid_up_to);
}

}  // namespace lark
