#pragma once
#include <cstddef>
#include <span>
#include <string>

namespace lark {

// The first `count` bytes (all when there are fewer) as lower-case hexadecimal, two digits each.
std::string hex_prefix(std::span<const unsigned char> bytes, std::size_t count);

}  // namespace lark
