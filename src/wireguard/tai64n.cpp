#include "wireguard/tai64n.h"

#include <algorithm>

namespace lark::wireguard {

Tai64n tai64n(std::chrono::system_clock::time_point time) {
    constexpr std::uint64_t label = 0x400000000000000aULL;
    const auto since_epoch = time.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();
    const std::uint64_t tai_seconds = label + static_cast<std::uint64_t>(seconds.count());
    Tai64n stamp{};
    for (int i = 0; i < 8; ++i) stamp[i] = static_cast<std::uint8_t>(tai_seconds >> (56 - 8 * i));
    const auto nanos = static_cast<std::uint32_t>(nanoseconds);
    for (int i = 0; i < 4; ++i) stamp[8 + i] = static_cast<std::uint8_t>(nanos >> (24 - 8 * i));
    return stamp;
}

bool is_after(const Tai64n& later, const Tai64n& earlier) {
    return std::lexicographical_compare(earlier.begin(), earlier.end(), later.begin(), later.end());
}

}  // namespace lark::wireguard
