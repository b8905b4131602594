#include "vpnconf/tunnel_fields.h"

#include "common/base64.h"
#include "common/ip_address.h"
#include "common/utf8.h"

namespace lark {
namespace {

bool is_label_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

}  // namespace

bool is_key_text(std::string_view text) {
    const auto bytes = text.size() == 44 ? base64_decode_canonical(text) : std::nullopt;
    return bytes && bytes->size() == 32;
}

std::string shown_text(std::string_view value) {
    std::size_t end = 0;
    for (; end < value.size(); ++end) {
        const std::string_view rest = value.substr(end);
        if (rest[0] == '\r' || rest[0] == '\v' || rest[0] == '\f' || rest.starts_with("\xC2\x85") ||
            rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9"))
            break;
    }
    const std::string_view line = value.substr(0, end);
    std::string shown;
    for (std::size_t i = 0; i < line.size();) {
        if (i + 44 <= line.size() && is_key_text(line.substr(i, 44))) {
            shown += "<key>";
            i += 44;
        } else {
            shown += line[i++];
        }
    }
    return shown;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t largest) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > largest) return std::nullopt;
    }
    return value;
}

bool is_ip_address(std::string_view text) { return parse_ip_address(text).has_value(); }

bool is_dns_name(std::string_view text) {
    if (text.empty() || text.size() > 253) return false;
    for (;;) {
        const std::size_t dot = text.find('.');
        const std::string_view label = text.substr(0, dot);
        if (label.empty() || label.size() > 63) return false;
        for (char c : label)
            if (!is_label_byte(c)) return false;
        if (dot == std::string_view::npos) return true;
        text.remove_prefix(dot + 1);
    }
}

std::vector<std::string> split_list_field(std::string_view value) {
    std::vector<std::string> entries;
    for (;;) {
        const std::size_t comma = value.find(',');
        const std::string_view piece = trim_white_space(value.substr(0, comma));
        if (!piece.empty()) entries.emplace_back(piece);
        if (comma == std::string_view::npos) return entries;
        value.remove_prefix(comma + 1);
    }
}

Result<std::string> check_key_field(std::string_view value, std::string_view display_name) {
    const std::string key = trimmed(value);
    if (!is_key_text(key))
        return fail(std::string(display_name) + " is not a valid WireGuard key (44 characters ending in =).");
    return key;
}

Result<std::string> check_address_field(std::string_view entry_text, std::string_view display_name) {
    const std::string entry = trimmed(entry_text);
    const std::size_t slash = entry.find('/');
    const std::string_view address = std::string_view(entry).substr(0, slash);
    if (!is_ip_address(address))
        return fail(std::string(display_name) + " has an address that is not valid: " + shown_text(entry));
    if (slash == std::string::npos) return entry;
    const std::uint64_t longest = address.find(':') == std::string_view::npos ? 32 : 128;
    const auto length = parse_decimal(std::string_view(entry).substr(slash + 1), 255);
    if (!length || *length > longest)
        return fail(std::string(display_name) + " has a prefix length that is not valid: " + shown_text(entry));
    return entry;
}

Result<std::uint16_t> check_port_field(std::string_view value, std::string_view display_name) {
    const auto port = parse_decimal(trim_white_space(value), 65535);
    if (!port || *port == 0) return fail(std::string(display_name) + " must be a number from 1 to 65535.");
    return static_cast<std::uint16_t>(*port);
}

Result<std::string> normalise_endpoint(std::string_view value) {
    const auto refuse = [&] {
        return fail("Endpoint must look like host:port or [ipv6]:port, not " + shown_text(value) + ".");
    };
    std::string_view host;
    std::string_view port_text;
    if (value.starts_with('[')) {
        const std::string_view rest = value.substr(1);
        const std::size_t close = rest.find("]:");
        if (close == std::string_view::npos) return refuse();
        host = rest.substr(0, close);
        port_text = rest.substr(close + 2);
        if (!is_ip_address(host)) return refuse();
    } else {
        const std::size_t colon = value.rfind(':');
        if (colon == std::string_view::npos) return refuse();
        host = value.substr(0, colon);
        port_text = value.substr(colon + 1);
        if (!is_ip_address(host) && !is_dns_name(host)) return refuse();
    }
    LARK_TRY(const std::uint16_t port, check_port_field(port_text, "The endpoint port"));
    const std::string port_decimal = std::to_string(port);
    // Appended piece by piece: GCC 12 at -O3 misreads a literal joined to a temporary string as an
    // overlapping copy (-Wrestrict).
    std::string text;
    const bool ipv6 = host.find(':') != std::string_view::npos;
    if (ipv6) text += '[';
    text += host;
    if (ipv6) text += ']';
    text += ':';
    text += port_decimal;
    return text;
}

}  // namespace lark
