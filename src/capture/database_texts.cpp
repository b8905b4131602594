#include "capture/database_texts.h"

#include "common/utf8.h"

namespace lark {

Result<MmdbMatch> look_up(const MmdbReader& database, const IpAddress& address) {
    if (const auto* v4 = std::get_if<Ipv4Bytes>(&address)) return database.lookup_v4(*v4);
    return database.lookup_v6(std::get<Ipv6Bytes>(address));
}

std::optional<std::string> text_member(const MmdbReader& database, const MmdbField& from,
                                       std::initializer_list<MmdbPathStep> path) {
    const auto text = database.text_at(from, path);
    if (!text) return std::nullopt;
    return utf8_lossy(*text);
}

}  // namespace lark
