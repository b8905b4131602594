#include "server/query_string.h"

namespace lark::server {

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char decoded = static_cast<char>(high * 16 + low);
        if (decoded == '\0') return std::nullopt;
        out.push_back(decoded);
        i += 2;
    }
    return out;
}

Result<QueryPairs> parse_query(std::string_view query) {
    QueryPairs pairs;
    if (query.empty()) return pairs;
    std::size_t start = 0;
    for (;;) {
        const auto end = query.find('&', start);
        const std::string_view part = query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const auto equals = part.find('=');
        if (part.empty() || equals == std::string_view::npos || equals == 0)
            return fail("The query is malformed: every part must read name=value.");
        auto key = percent_decode(part.substr(0, equals));
        auto value = percent_decode(part.substr(equals + 1));
        if (!key || !value) return fail("The query is malformed: a percent escape is broken.");
        for (const auto& [existing, ignored] : pairs)
            if (existing == *key) return fail("The query names " + *key + " twice.");
        pairs.emplace_back(std::move(*key), std::move(*value));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pairs;
}

}  // namespace lark::server
