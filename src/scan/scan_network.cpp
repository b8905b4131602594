#include "scan/scan_network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <sstream>
#include <vector>

#include "common/files.h"
#include "common/unique_fd.h"

namespace lark {
namespace {

// Connecting a UDP socket sends nothing: it only makes the system choose the route and the
// local address for it.
std::optional<std::string> default_route_local_address() {
    UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket) return std::nullopt;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return std::nullopt;
    sockaddr_in documentation{};
    documentation.sin_family = AF_INET;
    documentation.sin_port = htons(9);
    ::inet_pton(AF_INET, "192.0.2.1", &documentation.sin_addr);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&documentation), sizeof documentation) != 0)
        return std::nullopt;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) return std::nullopt;
    return std::string(text);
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

std::vector<std::string> kernel_arp_table() {
    // The table of the calling thread's network namespace, not of the process's first thread.
    const auto text = read_whole_file("/proc/thread-self/net/arp");
    if (!text) return {};
    std::vector<std::string> lines;
    std::istringstream stream(*text);
    std::string line;
    while (std::getline(stream, line))
        if (auto converted = arp_line_from_kernel_line(line)) lines.push_back(std::move(*converted));
    return lines;
}

}  // namespace

std::optional<std::string> arp_line_from_kernel_line(std::string_view line) {
    std::istringstream words{std::string(line)};
    std::string address, hardware_type, flags, mac, mask, device;
    if (!(words >> address >> hardware_type >> flags >> mac >> mask >> device)) return std::nullopt;
    unsigned flag_bits = 0;
    const char* digits = flags.data() + 2;
    if (!flags.starts_with("0x") ||
        std::from_chars(digits, flags.data() + flags.size(), flag_bits, 16).ptr != flags.data() + flags.size())
        return std::nullopt;  // the header line
    const char* type = (flag_bits & 0x2) == 0 ? "invalid" : (flag_bits & 0x4) != 0 ? "static" : "dynamic";
    return address + " " + mac + " " + type;
}

ScanNetwork system_scan_network() {
    return ScanNetwork{default_route_local_address, prefix_of_adapter_address, kernel_arp_table};
}

}  // namespace lark
