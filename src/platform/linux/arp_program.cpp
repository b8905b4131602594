#include "platform/linux/arp_program.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netinet/in.h>

#include <charconv>
#include <optional>
#include <utility>

#include "common/files.h"
#include "common/os_error.h"
#include "common/utf8.h"

namespace lark {
namespace {

// The thread's own namespace: /proc/net follows the process's main thread instead.
constexpr const char* arp_table_path = "/proc/thread-self/net/arp";

std::optional<unsigned> hex_number(std::string_view text) {
    if (text.starts_with("0x")) text.remove_prefix(2);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// `text` and spaces up to `width` characters, and at least two spaces after it.
std::string column(std::string_view text, std::size_t width) {
    std::string padded(text);
    padded.append(padded.size() + 2 > width ? 2 : width - padded.size(), ' ');
    return padded;
}

struct Neighbour {
    std::string ip;
    std::string mac;
    std::string type;
};

}  // namespace

std::string arp_listing_from_proc_net_arp(std::string_view text, const InterfaceAddresses& addresses) {
    // Columns: IP address, HW type, Flags, HW address, Mask, Device; the first line names them.
    std::map<std::string, std::vector<Neighbour>, std::less<>> by_device;
    const std::string valid = utf8_lossy(text);
    std::string_view rest = valid;
    bool heading = true;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (std::exchange(heading, false)) continue;
        const auto words = split_words(line);
        if (words.size() < 6) continue;
        const auto flags = hex_number(words[2]);
        if (!flags) continue;
        const char* type = !(*flags & ATF_COM) ? "invalid" : (*flags & ATF_PERM) ? "static" : "dynamic";
        by_device[std::string(words[5])].push_back(Neighbour{std::string(words[0]), std::string(words[3]), type});
    }

    std::string listing;
    for (const auto& [device, neighbours] : by_device) {
        const auto own = addresses.find(device);
        if (own == addresses.end()) continue;
        for (const auto& own_address : own->second) {
            listing += "\nInterface: " + own_address + " --- " + device + "\n";
            listing += "  Internet Address      Physical Address      Type\n";
            for (const auto& neighbour : neighbours)
                listing += "  " + column(neighbour.ip, 22) + column(neighbour.mac, 22) + neighbour.type + "\n";
        }
    }
    return listing;
}

Result<InterfaceAddresses> read_interface_addresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return fail(last_os_error_text());
    InterfaceAddresses addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (!::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) continue;
        addresses[entry->ifa_name].emplace_back(text);
    }
    ::freeifaddrs(list);
    return addresses;
}

Result<std::string> run_arp_program() {
    auto text = read_whole_file(arp_table_path);
    if (!text) return fail(text.error().text());
    LARK_TRY(auto addresses, read_interface_addresses());
    return arp_listing_from_proc_net_arp(*text, addresses);
}

}  // namespace lark
