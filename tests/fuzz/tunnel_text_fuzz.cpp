// Fuzz target of the tunnel text reader: any bytes, read as a tunnel text. What it accepts must
// write back to a text that reads as the same tunnel, and the edit merge of any text with it
// must be readable without a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vpnconf/tunnel_text.h"
#include "vpnengine/merge_unchanged_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = lark::parse_tunnel_text(text);
    if (!parsed) return 0;
    const auto again = lark::parse_tunnel_text(lark::write_tunnel_text(*parsed));
    if (!again || !(*again == *parsed)) std::abort();
    (void)lark::parse_tunnel_text(lark::merge_unchanged_keys(text, *parsed));
    return 0;
}
