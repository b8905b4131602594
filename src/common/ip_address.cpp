#include "common/ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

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

std::optional<IpAddress> parse_ip_address(std::string_view text) {
    // inet_pton reads a NUL-terminated text; an embedded NUL must not cut the text short.
    if (text.find('\0') != std::string_view::npos || text.size() > INET6_ADDRSTRLEN) return std::nullopt;
    const std::string terminated(text);
    IpAddress address;
    if (::inet_pton(AF_INET, terminated.c_str(), address.bytes.data()) == 1) return address;
    address.family = IpFamily::ipv6;
    if (::inet_pton(AF_INET6, terminated.c_str(), address.bytes.data()) == 1) return address;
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
