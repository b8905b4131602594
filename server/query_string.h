#pragma once
// The query of a request target: "key=value" pairs joined by "&", each side percent-encoded.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace lark::server {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The pairs in their order. Refuses an empty pair, a pair without "=", a broken escape, text
// that is not UTF-8 and a key given twice.
Result<QueryPairs> parse_query(std::string_view query);

}  // namespace lark::server
