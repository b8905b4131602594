#pragma once
// The adapter list: the system's network interfaces as the capture library lists them, the one
// that holds the default route's local address first.
#include <optional>
#include <string>
#include <vector>

#include "common/ip_address.h"
#include "common/json.h"
#include "common/result.h"

namespace lark {

struct PcapLibrary;

struct AdapterEntry {
    std::string name;
    std::string description;
    bool connected = false;
    // The adapter's own IPv4 and IPv6 addresses, as text: the page tells this computer apart
    // from the other devices of the network by them.
    std::vector<std::string> addresses;
};

// One device as the library lists it.
struct CaptureDevice {
    std::string name;
    std::optional<std::string> description;
    std::vector<IpAddress> addresses;  // IPv4 and IPv6 only
};

// Entries in the devices' order, stably sorted with the connected ones first.
std::vector<AdapterEntry> adapter_entries(const std::vector<CaptureDevice>& devices,
                                          const std::optional<IpAddress>& local_address);

Json adapter_entries_json(const std::vector<AdapterEntry>& entries);

// The page command: a JSON array of {name, description, connected, addresses}.
Result<Json> list_adapters();

// Captures and replays open only an adapter of that list: anything else (the library's pseudo
// devices such as "any", "nflog" or "dbus-system", a name that is not an interface) fails with
// the text the library gives for a device that does not exist.
Status check_listed_adapter(const PcapLibrary& library, const std::string& adapter);

}  // namespace lark
