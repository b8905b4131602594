#pragma once
// The devices on one private IPv4 interface of this computer, from the ARP table: by default the
// address the computer takes on the network of the Mobile Hotspot and of connection sharing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "platform/linux/arp_program.h"

namespace lark {

inline constexpr std::string_view default_interface_address = "192.168.137.1";

struct DeviceRow {
    std::string name;  // always "Unnamed device"
    std::string ip;
    std::string mac;  // six upper-case parts joined by ":"
};

// Four decimal numbers from 0 to 255 between single dots, no leading zero, nothing else.
bool is_strict_ipv4(std::string_view text);

// In 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16 or 169.254.0.0/16 (for a strict IPv4 address).
bool is_private_ipv4(std::string_view text);

// The MAC text's six two-digit hexadecimal parts (split at ":" and "-") upper-cased and joined
// by ":", or nothing when it has another form.
std::optional<std::string> uppercase_mac_parts(std::string_view mac);

// The device rows among the records of the interface, in order: dynamic entries with a strict
// IPv4 address other than the interface's own, and a unicast MAC.
std::vector<DeviceRow> device_rows(const std::vector<ArpRecord>& records, std::string_view interface_address);

Json device_rows_json(const std::vector<DeviceRow>& rows);

// The command: checks the interface text (absent or empty: the default address), reads the ARP
// table and answers the device rows.
Result<Json> list_hotspot_devices(const std::optional<std::string>& interface_ip);

}  // namespace lark
