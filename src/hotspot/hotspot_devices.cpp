#include "hotspot/hotspot_devices.h"

#include <array>

#include "common/ascii.h"
#include "common/ip_address.h"
#include "common/json_build.h"
#include "hotspot/arp_listing.h"

namespace lark {
namespace {

// The four numbers of a dotted quad, as the address reader takes it.
std::optional<std::array<std::uint8_t, 4>> ipv4_numbers(std::string_view text) {
    const std::optional<IpAddress> address = parse_ip_address(text);
    if (!address || address->is_ipv6()) return std::nullopt;
    return std::array<std::uint8_t, 4>{address->bytes[0], address->bytes[1], address->bytes[2], address->bytes[3]};
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool is_strict_ipv4(std::string_view text) { return ipv4_numbers(text).has_value(); }

bool is_private_ipv4(std::string_view text) {
    const auto n = ipv4_numbers(text);
    if (!n) return false;
    return (*n)[0] == 10 || ((*n)[0] == 172 && (*n)[1] >= 16 && (*n)[1] <= 31) || ((*n)[0] == 192 && (*n)[1] == 168) ||
           ((*n)[0] == 169 && (*n)[1] == 254);
}

std::optional<std::string> uppercase_mac_parts(std::string_view mac) {
    std::string joined;
    std::size_t parts = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= mac.size(); ++i) {
        if (i < mac.size() && mac[i] != ':' && mac[i] != '-') continue;
        const std::string_view part = mac.substr(start, i - start);
        if (part.size() != 2 || !is_hex_digit(part[0]) || !is_hex_digit(part[1])) return std::nullopt;
        if (++parts > 6) return std::nullopt;
        if (!joined.empty()) joined += ':';
        joined += ascii_upper(part[0]);
        joined += ascii_upper(part[1]);
        start = i + 1;
    }
    if (parts != 6) return std::nullopt;
    return joined;
}

std::vector<DeviceRow> device_rows(const std::vector<ArpRecord>& records, std::string_view interface_address) {
    std::vector<DeviceRow> rows;
    for (const auto& record : records) {
        if (record.interface_address != interface_address) continue;
        if (lower_ascii(record.type) != "dynamic") continue;
        if (record.ip == interface_address || !is_strict_ipv4(record.ip)) continue;
        const auto mac = uppercase_mac_parts(record.mac);
        if (!mac) continue;
        if (*mac == "FF:FF:FF:FF:FF:FF" || mac->starts_with("01:00:5E") || mac->starts_with("33:33")) continue;
        rows.push_back(DeviceRow{"Unnamed device", record.ip, *mac});
    }
    return rows;
}

Json device_rows_json(const std::vector<DeviceRow>& rows) {
    return json_array_of(rows, [](const DeviceRow& row) {
        Json item = Json::object();
        item["name"] = row.name;
        item["ip"] = row.ip;
        item["mac"] = row.mac;
        return item;
    });
}

Result<Json> list_hotspot_devices(const std::optional<std::string>& interface_ip) {
    const std::string interface_address =
        interface_ip && !interface_ip->empty() ? *interface_ip : std::string(default_interface_address);
    if (!is_strict_ipv4(interface_address)) return fail("That is not an IPv4 address.");
    if (!is_private_ipv4(interface_address)) return fail("Only private networks are read.");
    LARK_TRY(const std::string listing, run_arp_program());
    return device_rows_json(device_rows(parse_arp_listing(listing), interface_address));
}

}  // namespace lark
