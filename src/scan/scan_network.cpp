#include "scan/scan_network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <sstream>
#include <vector>

#include "platform/linux/arp_program.h"
#include "platform/linux/local_address.h"

namespace lark {
namespace {

std::optional<std::string> default_route_local_address() {
    const auto address = find_local_address();
    if (!address) return std::nullopt;
    return ip_address_text(*address);
}

std::optional<int> prefix_of_adapter_address(std::string_view address) {
    in_addr wanted{};
    if (::inet_pton(AF_INET, std::string(address).c_str(), &wanted) != 1) return std::nullopt;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::optional<int> prefix;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask) continue;
        const auto* own = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (own->sin_addr.s_addr != wanted.s_addr) continue;
        const std::uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        // Only a mask of leading ones is a netmask.
        if (std::countl_one(mask) + std::countr_zero(mask) != 32 && mask != 0) continue;
        prefix = std::countl_one(mask);
    }
    ::freeifaddrs(list);
    return prefix;
}

std::vector<std::string> arp_program_lines() {
    const auto listing = run_arp_program();
    if (!listing) return {};
    std::vector<std::string> lines;
    std::istringstream stream(*listing);
    std::string line;
    while (std::getline(stream, line)) lines.push_back(std::move(line));
    return lines;
}

}  // namespace

ScanNetwork system_scan_network() {
    return ScanNetwork{default_route_local_address, prefix_of_adapter_address, arp_program_lines};
}

}  // namespace lark
