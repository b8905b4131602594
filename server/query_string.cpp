#include "server/query_string.h"

#include "common/percent_decode.h"
#include "common/utf8.h"

namespace lark::server {

Result<QueryPairs> parse_query(std::string_view query) {
    QueryPairs pairs;
    if (query.empty()) return pairs;
    std::size_t start = 0;
    for (;;) {
        const auto end = query.find('&', start);
        const std::string_view part =
            query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const auto equals = part.find('=');
        if (part.empty() || equals == std::string_view::npos || equals == 0)
            return fail("The query is malformed: every part must read name=value.");
        auto key = percent_decode(part.substr(0, equals));
        auto value = percent_decode(part.substr(equals + 1));
        if (!key || !value) return fail("The query is malformed: a percent escape is broken.");
        // Both engines must see the same text: PostgreSQL refuses what is not UTF-8.
        if (!is_valid_utf8(*key) || !is_valid_utf8(*value)) return fail("The query is malformed: it is not UTF-8.");
        for (const auto& [existing, ignored] : pairs)
            if (existing == *key) return fail("The query names " + *key + " twice.");
        pairs.emplace_back(std::move(*key), std::move(*value));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pairs;
}

}  // namespace lark::server
