#pragma once
// The page command geo_lookup: the country of each public address, from the packed country
// database.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/lookup_state.h"
#include "common/result.h"
#include "runtime/command_reply.h"

namespace lark {

inline constexpr std::size_t geo_lookup_address_limit = 500;

// An object with one member per address text that was found: {code, name}, written as text in
// the order of the texts, a repeated text once. Never fails.
Result<JsonText> geo_lookup(LookupState& state, std::span<const std::string_view> ips);
Result<JsonText> geo_lookup(LookupState& state, const std::vector<std::string>& ips);

}  // namespace lark
