#pragma once
// What a scan needs to know of the computer's network: its own address, the netmask of the
// adapter that holds it, and the ARP table.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "scan/scan_run.h"

namespace lark {

struct ScanNetwork {
    // The local address of the default route, as text; nothing when there is none.
    std::function<std::optional<std::string>()> local_address;
    // The netmask length of the last adapter address equal to the address (IPv4 masks only);
    // nothing when no adapter holds it or the adapters cannot be listed.
    std::function<std::optional<int>(std::string_view address)> adapter_prefix;
    ArpTableReader arp_table;
};

// The system's own: the default route's local address, the adapters' addresses and the lines of
// the ARP program's listing (of the network the calling thread is in).
ScanNetwork system_scan_network();

}  // namespace lark
