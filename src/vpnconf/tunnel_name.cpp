#include "vpnconf/tunnel_name.h"

#include <array>
#include <string>

namespace lark {
namespace {

bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '=' ||
           c == '+' || c == '.' || c == '-';
}

bool is_reserved_device_name(std::string_view stem) {
    std::string lower(stem);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const char* reserved : {"con", "prn", "aux", "nul"})
        if (lower == reserved) return true;
    if (lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")))
        return lower[3] >= '1' && lower[3] <= '9';
    return false;
}

}  // namespace

bool is_valid_tunnel_name(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    for (char c : name)
        if (!is_name_byte(c)) return false;
    return !is_reserved_device_name(name.substr(0, name.find('.')));
}

}  // namespace lark
