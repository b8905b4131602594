#include "hotspot/hotspot_checks.h"

#include "common/utf8.h"

namespace lark {
namespace {

// No character below U+0020 and none from U+007F to U+009F (in UTF-8: C2 80 to C2 9F).
bool has_no_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return false;
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

}  // namespace

Status check_ssid(std::string_view ssid) {
    if (ssid.empty() || ssid.size() > 32 || !is_valid_utf8(ssid))
        return fail("The hotspot name must be 1 to 32 characters.");
    if (!has_no_control_character(ssid)) return fail("The hotspot name cannot contain control characters.");
    return {};
}

Status check_password(std::string_view password) {
    if (password.size() < 8 || password.size() > 63) return fail("The password must be 8 to 63 characters.");
    for (char c : password) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E)
            return fail("The password can use letters, numbers, spaces and common symbols only (no accents).");
    }
    return {};
}

bool is_valid_adapter_name(std::string_view name) {
    return !name.empty() && name.size() <= 256 && is_valid_utf8(name) && has_no_control_character(name);
}

}  // namespace lark
