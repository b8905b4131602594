// The strict readers of "hotspot.json" and "sharing.json"; a record that reads is written and
// read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hotspot/saved_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto saved = lark::parse_saved(text)) {
        auto again = lark::parse_saved(lark::saved_text(*saved));
        if (!again || again->ssid != saved->ssid || again->password != saved->password ||
            again->public_adapter != saved->public_adapter || again->auto_share != saved->auto_share)
            std::abort();
    }
    if (auto pair = lark::parse_pair(text)) {
        auto again = lark::parse_pair(lark::pair_text(*pair));
        if (!again || again->public_name != pair->public_name || again->private_name != pair->private_name ||
            again->via_hotspot != pair->via_hotspot)
            std::abort();
    }
    return 0;
}
