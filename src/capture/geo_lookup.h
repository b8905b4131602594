#pragma once
// The page command geo_lookup: the country of each public address, from the packed country
// database.
#include <string>
#include <vector>

#include "capture/lookup_state.h"
#include "common/json.h"
#include "common/result.h"

namespace lark {

inline constexpr std::size_t geo_lookup_address_limit = 500;

// An object with one member per address text that was found: {code, name}. Never fails.
Result<Json> geo_lookup(LookupState& state, const std::vector<std::string>& ips);

}  // namespace lark
