#include "common/ip_address.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace lark {
namespace {

char* write_decimal(std::uint8_t value, char* out) {
    if (value >= 100) *out++ = static_cast<char>('0' + value / 100);
    if (value >= 10) *out++ = static_cast<char>('0' + value / 10 % 10);
    *out++ = static_cast<char>('0' + value % 10);
    return out;
}

char* write_hex_group(unsigned group, char* out) {
    constexpr char digits[] = "0123456789abcdef";
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const unsigned digit = (group >> shift) & 0xF;
        if (digit != 0 || started || shift == 0) {
            *out++ = digits[digit];
            started = true;
        }
    }
    return out;
}

// The two readers accept exactly what the C library's inet_pton accepts (the tests compare them
// over many texts), read in place: inet_pton wants a NUL-terminated copy of the text and reads it
// through two general loops, which cost more than the look-up that follows an address text.

// Four decimal parts of 0 to 255 without leading zeros, separated by dots.
bool read_ipv4_text(std::string_view text, std::uint8_t* out) {
    std::uint8_t parts[4] = {};
    unsigned count = 0;  // parts begun
    unsigned value = 0;
    bool in_part = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            if (in_part && value == 0) return false;  // a leading zero
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > 255) return false;
            if (!in_part) {
                if (++count > 4) return false;
                in_part = true;
            }
        } else if (c == '.' && in_part) {
            if (count == 4) return false;
            parts[count - 1] = static_cast<std::uint8_t>(value);
            value = 0;
            in_part = false;
        } else {
            return false;
        }
    }
    if (count < 4) return false;
    parts[3] = static_cast<std::uint8_t>(value);
    std::memcpy(out, parts, 4);
    return true;
}

// The value of each byte as a hexadecimal digit, -1 for the others.
constexpr std::array<std::int8_t, 256> hex_digits = [] {
    std::array<std::int8_t, 256> digits{};
    for (int c = 0; c < 256; ++c) {
        if (c >= '0' && c <= '9') digits[c] = static_cast<std::int8_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digits[c] = static_cast<std::int8_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digits[c] = static_cast<std::int8_t>(c - 'A' + 10);
        else digits[c] = -1;
    }
    return digits;
}();

int hex_digit(char c) { return hex_digits[static_cast<unsigned char>(c)]; }

// Up to eight groups of one to four hexadecimal digits separated by colons, one "::" standing for
// one or more zero groups, and a dotted IPv4 address in place of the last two groups.
bool read_ipv6_text(std::string_view text, std::uint8_t* out) {
    constexpr std::size_t size = 16;
    std::uint8_t bytes[size] = {};
    std::size_t filled = 0;
    constexpr std::size_t no_gap = SIZE_MAX;
    std::size_t gap = no_gap;  // where "::" stands, when there is one
    std::size_t at = 0;
    if (text.empty()) return false;
    if (text[0] == ':') {
        if (text.size() < 2 || text[1] != ':') return false;
        at = 1;
    }
    std::size_t group_start = at;
    unsigned digits = 0;
    unsigned value = 0;
    while (at < text.size()) {
        const char c = text[at++];
        if (const int digit = hex_digit(c); digit >= 0) {
            if (digits == 4) return false;
            value = (value << 4) | static_cast<unsigned>(digit);
            ++digits;
            continue;
        }
        if (c == ':') {
            group_start = at;
            if (digits == 0) {
                if (gap != no_gap) return false;
                gap = filled;
                continue;
            }
            if (at == text.size() || filled + 2 > size) return false;
            bytes[filled++] = static_cast<std::uint8_t>(value >> 8);
            bytes[filled++] = static_cast<std::uint8_t>(value);
            digits = 0;
            value = 0;
            continue;
        }
        if (c == '.' && filled + 4 <= size && read_ipv4_text(text.substr(group_start), bytes + filled)) {
            filled += 4;
            digits = 0;
            break;
        }
        return false;
    }
    if (digits > 0) {
        if (filled + 2 > size) return false;
        bytes[filled++] = static_cast<std::uint8_t>(value >> 8);
        bytes[filled++] = static_cast<std::uint8_t>(value);
    }
    if (gap != no_gap) {
        if (filled == size) return false;  // "::" must stand for at least one group
        const std::size_t after = filled - gap;
        std::memmove(bytes + size - after, bytes + gap, after);
        std::memset(bytes + gap, 0, size - after - gap);
        filled = size;
    }
    if (filled != size) return false;
    std::memcpy(out, bytes, size);
    return true;
}

}  // namespace

std::size_t write_ipv4_text(std::span<const std::uint8_t, 4> address, char* out) {
    char* end = out;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) *end++ = '.';
        end = write_decimal(address[i], end);
    }
    return static_cast<std::size_t>(end - out);
}

std::size_t write_ipv6_text(std::span<const std::uint8_t, 16> address, char* out) {
    unsigned groups[8];
    for (std::size_t i = 0; i < 8; ++i) groups[i] = (unsigned{address[2 * i]} << 8) | address[2 * i + 1];

    char* end = out;
    const bool mapped =
        groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 && groups[4] == 0 && groups[5] == 0xFFFF;
    if (mapped) {
        constexpr std::string_view prefix = "::ffff:";
        for (char c : prefix) *end++ = c;
        end += write_ipv4_text(address.subspan<12, 4>(), end);
        return static_cast<std::size_t>(end - out);
    }

    int best_start = -1;
    int best_length = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0) ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    if (best_length < 2) best_start = -1;

    for (int i = 0; i < 8; ++i) {
        if (i == best_start) {
            *end++ = ':';
            *end++ = ':';
            i += best_length - 1;
            continue;
        }
        if (i > 0 && i != best_start + best_length) *end++ = ':';
        end = write_hex_group(groups[i], end);
    }
    return static_cast<std::size_t>(end - out);
}

std::optional<std::uint8_t> parse_prefix_length(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

std::optional<IpAddress> parse_ip_address(std::string_view text) {
    // Longer texts are never addresses; an embedded NUL is refused by the readers as any other
    // byte they do not expect.
    if (text.size() > max_ip_text_length) return std::nullopt;
    IpAddress address;
    if (read_ipv4_text(text, address.bytes.data())) return address;
    address.family = IpFamily::ipv6;
    if (read_ipv6_text(text, address.bytes.data())) return address;
    return std::nullopt;
}

std::string ip_address_text(const IpAddress& address) {
    char text[max_ip_text_length];
    const std::size_t size = address.family == IpFamily::ipv4
                                 ? write_ipv4_text(std::span<const std::uint8_t, 4>(address.bytes.data(), 4), text)
                                 : write_ipv6_text(std::span<const std::uint8_t, 16>(address.bytes), text);
    return std::string(text, size);
}

}  // namespace lark
