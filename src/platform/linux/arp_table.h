#pragma once
// The computer's ARP table in the form that Windows' `arp -a` lists it: one record per
// neighbour, under the address this computer has on the neighbour's interface.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace lark {

struct ArpRecord {
    std::string interface_address;  // this computer's IPv4 address on the interface
    std::string ip;                 // the neighbour's address
    std::string mac;                // its hardware address as listed
    std::string type;               // "dynamic" or "static"
};

// The IPv4 addresses of each interface, by interface name.
using InterfaceAddresses = std::map<std::string, std::vector<std::string>, std::less<>>;

// The records of a /proc/net/arp text: complete entries only, "static" for permanent ones, each
// listed once under every IPv4 address of its interface.
std::vector<ArpRecord> parse_proc_net_arp(std::string_view text, const InterfaceAddresses& addresses);

// The IPv4 addresses of the calling thread's network namespace. The error is the system's text.
Result<InterfaceAddresses> read_interface_addresses();

// The ARP table of the calling thread's network namespace. The error is the system's text.
Result<std::vector<ArpRecord>> read_arp_table();

}  // namespace lark
