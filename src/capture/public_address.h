#pragma once
// Which addresses the look-ups answer for: public ones only.
#include "common/ip_address.h"

namespace lark {

// False for private, loopback, link-local, multicast, unspecified and broadcast addresses.
bool is_public_address(const IpAddress& address);

}  // namespace lark
