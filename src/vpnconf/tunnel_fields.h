#pragma once
// The checks of single settings of a tunnel text. Each returns the value to store or the
// message without its line number. Keys are never echoed in a message.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace lark {

// The part of a value that a message may show. It ends before the first line-breaking character
// other than the line feed (carriage return, vertical tab, form feed, U+0085, U+2028, U+2029): a
// text that uses those as line ends reads as one line, and the rest of the text must not reach
// the message. A WireGuard key in it (44 characters of base64 ending in "=") is shown as "<key>".
std::string shown_text(std::string_view value);

// True when the text is a well-formed WireGuard key: 44 characters of strict base64, 32 bytes.
bool is_key_text(std::string_view text);

// A decimal number with an optional leading "+", nothing else; empty and out of range fail.
std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t largest);

// An IPv4 address in dotted decimal or an IPv6 address in its standard text form (no zone, no
// brackets).
bool is_ip_address(std::string_view text);

// 1 to 253 bytes of dot-separated labels of 1 to 63 ASCII letters, digits or "-".
bool is_dns_name(std::string_view text);

// The value split at every ","; pieces trimmed, empty ones dropped.
std::vector<std::string> split_list_field(std::string_view value);

// A 44-character standard base64 key of 32 bytes; the trimmed value.
Result<std::string> check_key_field(std::string_view value, std::string_view display_name);

// An address with an optional prefix length; the trimmed entry as written.
Result<std::string> check_address_field(std::string_view entry, std::string_view display_name);

// A port from 1 to 65535.
Result<std::uint16_t> check_port_field(std::string_view value, std::string_view display_name);

// The normalised endpoint: "[host]:port" when the host holds ":", else "host:port".
Result<std::string> normalise_endpoint(std::string_view value);

}  // namespace lark
