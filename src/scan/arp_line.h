#pragma once
// One line of the ARP table as `arp -a` prints it: "  192.168.1.1   a4-5e-60-c1-22-33   dynamic".
#include <optional>
#include <string>
#include <string_view>

#include "scan/ipv4.h"

namespace lark {

struct ArpEntry {
    Ipv4 address;
    std::string mac;  // exactly as printed
};

// The address and MAC of a line, or nothing for a header, a malformed line, an entry of type
// "invalid", or the all-zero and broadcast MACs.
std::optional<ArpEntry> parse_arp_line(std::string_view line);

// The ASCII hexadecimal digits of the text, in order.
std::string keep_hex_digits(std::string_view text);

}  // namespace lark
