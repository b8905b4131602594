#pragma once
#include <string_view>

namespace lark {

inline constexpr const char* invalid_tunnel_name_text =
    "Tunnel names use letters, numbers and _ = + . - only, up to 32 characters.";

// 1 to 32 bytes of ASCII letters, digits and "_=+.-", and the part before the first "." is not a
// reserved device name (con, prn, aux, nul, com1-9, lpt1-9) in any letter case.
bool is_valid_tunnel_name(std::string_view name);

}  // namespace lark
