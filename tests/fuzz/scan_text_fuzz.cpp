// The scan's readers of outside text: ARP lines (from the ARP program's listing) and the page's target.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scan/arp_line.h"
#include "scan/scan_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)lark::parse_arp_line(text);
    if (auto plan = lark::plan_scan("192.168.1.23", 24, text)) {
        if (plan->hosts.empty() || plan->hosts.size() > 256) __builtin_trap();
    }
    return 0;
}
