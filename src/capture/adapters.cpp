#include "capture/adapters.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "capture/pcap_error.h"
#include "capture/pcap_library.h"
#include "common/json_build.h"
#include "platform/linux/local_address.h"

namespace lark {
namespace {

Result<std::string> device_text(const char* text) {
    const PcapError error = pcap_library_error(text);
    if (error.kind != PcapError::Kind::library_text) return fail(pcap_error_message(error));
    return error.text;
}

// Real interfaces and loopback. The library also lists pseudo-devices ("any", "nflog",
// "nfqueue", "dbus-system", "bluetooth-monitor" and the like): they have no connection status and
// no kernel interface, and capturing on them gives no Ethernet frames.
bool is_adapter(const pcap_if_t& device) {
    if (!device.name || if_nametoindex(device.name) == 0) return false;
    if ((device.flags & PCAP_IF_LOOPBACK) != 0) return true;
    return (device.flags & PCAP_IF_CONNECTION_STATUS) != PCAP_IF_CONNECTION_STATUS_NOT_APPLICABLE;
}

std::vector<IpAddress> device_addresses(const pcap_if_t& device) {
    std::vector<IpAddress> addresses;
    for (const pcap_addr_t* entry = device.addresses; entry; entry = entry->next) {
        if (!entry->addr) continue;
        IpAddress address;
        if (entry->addr->sa_family == AF_INET) {
            std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in*>(entry->addr)->sin_addr, 4);
        } else if (entry->addr->sa_family == AF_INET6) {
            address.family = IpFamily::ipv6;
            std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(entry->addr)->sin6_addr, 16);
        } else {
            continue;
        }
        addresses.push_back(address);
    }
    return addresses;
}

}  // namespace

std::vector<AdapterEntry> adapter_entries(const std::vector<CaptureDevice>& devices,
                                          const std::optional<IpAddress>& local_address) {
    std::vector<AdapterEntry> entries;
    entries.reserve(devices.size());
    for (const CaptureDevice& device : devices) {
        const bool connected =
            local_address && std::ranges::find(device.addresses, *local_address) != device.addresses.end();
        std::vector<std::string> addresses;
        addresses.reserve(device.addresses.size());
        for (const IpAddress& address : device.addresses) addresses.push_back(ip_address_text(address));
        entries.push_back({device.name, device.description.value_or(device.name), connected, std::move(addresses)});
    }
    std::ranges::stable_partition(entries, [](const AdapterEntry& entry) { return entry.connected; });
    return entries;
}

Json adapter_entries_json(const std::vector<AdapterEntry>& entries) {
    return json_array_of(entries, [](const AdapterEntry& entry) {
        Json object = Json::object();
        object["name"] = entry.name;
        object["description"] = entry.description;
        object["connected"] = entry.connected;
        object["addresses"] = entry.addresses;
        return object;
    });
}

namespace {

// The devices of the list, in the library's order.
Result<std::vector<CaptureDevice>> listed_devices(const PcapLibrary& library) {
    pcap_if_t* found = nullptr;
    char error_buffer[PCAP_ERRBUF_SIZE] = {};
    if (library.findalldevs(&found, error_buffer) != 0)
        return fail(pcap_error_message(pcap_library_error(error_buffer)));
    const std::unique_ptr<pcap_if_t, decltype(library.freealldevs)> held(found, library.freealldevs);

    std::vector<CaptureDevice> devices;
    for (const pcap_if_t* device = found; device; device = device->next) {
        LARK_TRY(std::string name, device_text(device->name));
        CaptureDevice entry{std::move(name), std::nullopt, {}};
        if (device->description) {
            LARK_TRY(std::string description, device_text(device->description));
            entry.description = std::move(description);
        }
        if (!is_adapter(*device)) continue;
        entry.addresses = device_addresses(*device);
        devices.push_back(std::move(entry));
    }
    return devices;
}

}  // namespace

Result<Json> list_adapters() {
    LARK_TRY(const PcapLibrary* library, load_npcap());
    LARK_TRY(const std::vector<CaptureDevice> devices, listed_devices(*library));
    return adapter_entries_json(adapter_entries(devices, find_local_address()));
}

Status check_listed_adapter(const PcapLibrary& library, const std::string& adapter) {
    LARK_TRY(const std::vector<CaptureDevice> devices, listed_devices(library));
    if (std::ranges::find(devices, adapter, &CaptureDevice::name) != devices.end()) return {};
    // The library's own words for the status of a device that does not exist.
    const std::string missing = adapter + ": No such device exists";
    return fail(pcap_error_message(pcap_library_error(missing.c_str(), PCAP_ERROR_NO_SUCH_DEVICE)));
}

}  // namespace lark
