#pragma once
// The stand-in for the ARP program (`arp -a`): the kernel's ARP table of the calling thread's
// network namespace, written as that program lists it, so that the scan and the hotspot's device
// list read it with the listing parsers they would use on the program's output. Per IPv4 address
// of an interface with neighbours, a header, a column heading and one row per neighbour:
//
//   Interface: 192.168.137.1 --- hs0
//     Internet Address      Physical Address      Type
//     192.168.137.45        aa:bb:cc:dd:ee:ff     dynamic
//
// The interface's name stands where the program prints its index, and the hardware address is
// written as the kernel gives it. Permanent entries are "static", incomplete ones "invalid".
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace lark {

// One row of the listing, as its parser reads it.
struct ArpRecord {
    std::string interface_address;  // this computer's IPv4 address on the interface
    std::string ip;                 // the neighbour's address
    std::string mac;                // its hardware address as listed
    std::string type;               // "dynamic", "static" or "invalid"
};

// The IPv4 addresses of each interface, by interface name.
using InterfaceAddresses = std::map<std::string, std::vector<std::string>, std::less<>>;

// The listing of a /proc/net/arp text: each neighbour under every IPv4 address of its interface;
// entries of interfaces without one, and lines that are not entries, are left out.
std::string arp_listing_from_proc_net_arp(std::string_view text, const InterfaceAddresses& addresses);

// The IPv4 addresses of the calling thread's network namespace. The error is the system's text.
Result<InterfaceAddresses> read_interface_addresses();

// The listing of the calling thread's network namespace. The error is the system's text.
Result<std::string> run_arp_program();

}  // namespace lark
