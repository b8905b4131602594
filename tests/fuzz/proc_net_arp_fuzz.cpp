// The reader of /proc/net/arp on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/linux/arp_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const lark::InterfaceAddresses addresses{{"hs0", {"192.168.137.1"}}, {"eth0", {"10.0.0.2", "10.0.0.3"}}};
    (void)lark::parse_proc_net_arp(text, addresses);
    return 0;
}
