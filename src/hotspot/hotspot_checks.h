#pragma once
// The checks of hotspot names, passphrases and adapter names.
#include <string_view>

#include "common/result.h"

namespace lark {

// 1 to 32 bytes of UTF-8 and no control character.
Status check_ssid(std::string_view ssid);

// 8 to 63 bytes, each printable ASCII.
Status check_password(std::string_view password);

// 1 to 256 bytes of UTF-8 and no control character.
bool is_valid_adapter_name(std::string_view name);

}  // namespace lark
