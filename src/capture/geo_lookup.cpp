#include "capture/geo_lookup.h"

#include <algorithm>

#include "capture/database_texts.h"
#include "capture/public_address.h"

namespace lark {
namespace {

std::optional<Json> country_entry(const MmdbReader& database, const IpAddress& address) {
    const auto match = look_up(database, address);
    if (!match || !match->entry) return std::nullopt;
    const auto country = database.value_at(*match->entry, {std::string_view("country")});
    if (!country) return std::nullopt;
    auto code = text_member(database, *country, {std::string_view("iso_code")});
    if (!code) return std::nullopt;
    auto name = text_member(database, *country, {std::string_view("names"), std::string_view("en")});
    // Built in place with room for both members: one allocation for the object, none to grow it.
    Json entry = Json::object();
    auto& members = entry.get_ref<Json::object_t&>();
    members.reserve(2);
    members.append_new_key("code", *code);
    members.append_new_key("name", name ? std::move(*name) : std::move(*code));
    return entry;
}

}  // namespace

Result<Json> geo_lookup(LookupState& state, const std::vector<std::string>& ips) {
    Json reply = Json::object();
    const MmdbReader* database = state.country.get();
    if (!database) return reply;
    const std::size_t count = std::min(ips.size(), geo_lookup_address_limit);
    reply.get_ref<Json::object_t&>().reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto address = parse_ip_address(ips[i]);
        if (!address || !is_public_address(*address)) continue;
        if (auto entry = country_entry(*database, *address)) reply[ips[i]] = std::move(*entry);
    }
    return reply;
}

}  // namespace lark
