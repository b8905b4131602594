#include "common/utf8.h"

#include <cstddef>

namespace lark {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

struct LeadByte {
    std::size_t length = 0;              // 0: the byte cannot start a sequence
    unsigned char second_low = 0x80;     // the second byte's range narrows for some leads,
    unsigned char second_high = 0xBF;    // which rules out overlong forms and surrogates
};

LeadByte classify(unsigned char byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return {2};
    if (byte == 0xE0) return {3, 0xA0, 0xBF};
    if (byte == 0xED) return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return {3};
    if (byte == 0xF0) return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3) return {4};
    if (byte == 0xF4) return {4, 0x80, 0x8F};
    return {};
}

bool is_continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// The length of the well-formed sequence at `start`, or 0 with `bad` set to the length of the
// maximal ill-formed subpart there (at least 1).
std::size_t sequence_at(std::string_view bytes, std::size_t start, std::size_t& bad) {
    const auto lead = static_cast<unsigned char>(bytes[start]);
    if (lead < 0x80) return 1;
    const LeadByte kind = classify(lead);
    bad = 1;
    if (kind.length == 0 || start + 1 >= bytes.size()) return 0;
    const auto second = static_cast<unsigned char>(bytes[start + 1]);
    if (second < kind.second_low || second > kind.second_high) return 0;
    bad = 2;
    for (std::size_t i = 2; i < kind.length; ++i) {
        if (start + i >= bytes.size() || !is_continuation(static_cast<unsigned char>(bytes[start + i]))) return 0;
        bad = i + 1;
    }
    return kind.length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        const std::size_t length = sequence_at(bytes, i, bad);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        const std::size_t length = sequence_at(bytes, i, bad);
        if (length == 0) {
            text.append(replacement_character);
            i += bad;
        } else {
            text.append(bytes.substr(i, length));
            i += length;
        }
    }
    return text;
}

}  // namespace lark
