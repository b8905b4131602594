#include "capture/ip_details.h"

#include <algorithm>

#include "capture/database_texts.h"
#include "capture/public_address.h"
#include "common/utf8.h"

namespace lark {
namespace {

template <std::size_t N>
bool contains_any(std::string_view lowered, const std::array<std::string_view, N>& keywords) {
    return std::any_of(keywords.begin(), keywords.end(),
                       [&](std::string_view keyword) { return lowered.find(keyword) != std::string_view::npos; });
}

std::optional<std::string> operator_name(const MmdbReader& database, const IpAddress& address) {
    const auto match = look_up(database, address);
    if (!match || !match->entry) return std::nullopt;
    const auto record = database.field_at(*match->entry);
    if (!record) return std::nullopt;
    return text_member(database, *record, {std::string_view("autonomous_system_organization")});
}

void add_city(const MmdbReader& database, const IpAddress& address, IpDetails& details) {
    const auto match = look_up(database, address);
    if (!match || !match->entry) return;
    using Key = std::string_view;
    const auto city = database.find(*match->entry, {Key("city"), Key("names"), Key("en")});
    const auto region = database.find(*match->entry, {Key("subdivisions"), std::size_t{0}, Key("names"), Key("en")});
    if (!city || !region) return;  // a damaged record gives neither
    auto text_of = [&database](const std::optional<MmdbField>& field) -> std::string {
        if (!field) return "";
        const auto text = database.text(*field);
        return text ? utf8_lossy(*text) : "";
    };
    details.city = text_of(*city);
    details.region = text_of(*region);
}

}  // namespace

Json ip_details_json(const IpDetails& details) {
    Json entry = Json::object();
    entry["address"] = details.address;
    entry["city"] = details.city;
    entry["region"] = details.region;
    entry["isp"] = details.isp;
    entry["vpn"] = details.vpn;
    entry["mobile"] = details.mobile;
    return entry;
}

std::string lower_case_for_keywords(std::string_view organisation) {
    std::string lowered;
    lowered.reserve(organisation.size());
    for (std::size_t i = 0; i < organisation.size(); ++i) {
        const char c = organisation[i];
        if (c >= 'A' && c <= 'Z') {
            lowered.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if (organisation.substr(i, 3) == "\xE2\x84\xAA") {  // KELVIN SIGN lower-cases to k
            lowered.push_back('k');
            i += 2;
        } else if (organisation.substr(i, 2) == "\xC4\xB0") {  // capital I with dot: i and a combining dot
            lowered += "i\xCC\x87";
            i += 1;
        } else {
            // No other character lower-cases to an ASCII letter, so the rest cannot change a match.
            lowered.push_back(c);
        }
    }
    return lowered;
}

bool is_hosting_operator(std::string_view organisation) {
    return contains_any(lower_case_for_keywords(organisation), hosting_keywords);
}

bool is_mobile_operator(std::string_view organisation) {
    return contains_any(lower_case_for_keywords(organisation), mobile_keywords);
}

std::optional<IpDetails> lookup_ip_details(LookupState& state, std::string_view text, const MappedMmdb* city) {
    const auto address = parse_ip_address(text);
    if (!address || !is_public_address(*address)) return std::nullopt;
    IpDetails details;
    details.address = std::string(text);
    if (const MmdbReader* operators = state.operators.get()) {
        if (auto name = operator_name(*operators, *address)) {
            const std::string lowered = lower_case_for_keywords(*name);
            details.vpn = contains_any(lowered, hosting_keywords);
            details.mobile = contains_any(lowered, mobile_keywords);
            details.isp = std::move(*name);
        }
    }
    if (city) add_city(city->reader(), *address, details);
    if (details.isp.empty() && details.city.empty()) return std::nullopt;
    return details;
}

Result<Json> ip_details(LookupState& state, const HeldFolder* ipdb_folder, const std::vector<std::string>& ips) {
    CityReader city = get_city_reader(state.city, ipdb_folder);
    Json reply = Json::array();
    const std::size_t count = std::min(ips.size(), ip_details_address_limit);
    for (std::size_t i = 0; i < count; ++i) {
        if (auto details = lookup_ip_details(state, ips[i], city.get())) reply.push_back(ip_details_json(*details));
    }
    return reply;
}

}  // namespace lark
