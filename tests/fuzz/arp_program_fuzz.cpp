// The ARP program's stand-in on an arbitrary kernel table, and its listing through both
// listing parsers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hotspot/arp_listing.h"
#include "platform/linux/arp_program.h"
#include "scan/arp_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const lark::InterfaceAddresses addresses{{"hs0", {"192.168.137.1"}}, {"eth0", {"10.0.0.2", "10.0.0.3"}}};
    const std::string listing = lark::arp_listing_from_proc_net_arp(text, addresses);
    (void)lark::parse_arp_listing(listing);
    std::size_t start = 0;
    while (start < listing.size()) {
        const std::size_t end = listing.find('\n', start);
        (void)lark::parse_arp_line(std::string_view(listing).substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return 0;
}
