// The `arp -a` listing reader and the device-row rules on arbitrary output.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hotspot/arp_listing.h"
#include "hotspot/hotspot_devices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    const auto records = lark::parse_arp_listing(output);
    (void)lark::device_rows(records, "192.168.137.1");
    for (const auto& record : records) (void)lark::device_rows(records, record.interface_address);
    return 0;
}
