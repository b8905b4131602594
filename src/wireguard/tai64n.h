#pragma once
// TAI64N timestamps, as handshake initiations carry them: 8 bytes of seconds (big-endian, with the
// TAI64 label offset) and 4 bytes of nanoseconds (big-endian). Later times compare greater byte by
// byte.
#include <array>
#include <chrono>
#include <cstdint>

namespace lark::wireguard {

using Tai64n = std::array<std::uint8_t, 12>;

Tai64n tai64n(std::chrono::system_clock::time_point time);

// True when `later` is strictly after `earlier`.
bool is_after(const Tai64n& later, const Tai64n& earlier);

}  // namespace lark::wireguard
