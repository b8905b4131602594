#include "capture/database_texts.h"

#include "common/utf8.h"

namespace lark {

Result<MmdbMatch> look_up(const MmdbReader& database, const IpAddress& address) {
    if (address.is_ipv6()) return database.lookup_v6(address.bytes);
    return database.lookup_v4({address.bytes[0], address.bytes[1], address.bytes[2], address.bytes[3]});
}

std::optional<std::string> text_member(const MmdbReader& database, const MmdbField& from,
                                       std::initializer_list<MmdbPathStep> path) {
    const auto text = database.text_at(from, path);
    if (!text) return std::nullopt;
    return utf8_lossy(*text);
}

}  // namespace lark
