#include "capture/test_traffic.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "common/unique_fd.h"

namespace lark::testing {
namespace {

struct Destination {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = AF_INET;
};

Destination destination(const std::string& text, std::uint16_t port) {
    Destination result;
    if (text.find(':') == std::string::npos) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(result.address);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        inet_pton(AF_INET, text.c_str(), &v4.sin_addr);
        result.length = sizeof v4;
    } else {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(result.address);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr);
        result.length = sizeof v6;
        result.family = AF_INET6;
    }
    return result;
}

bool bind_port(int fd, int family, std::uint16_t port) {
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    Destination any = destination(family == AF_INET ? "0.0.0.0" : "::", port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&any.address), any.length) == 0;
}

std::uint16_t internet_checksum(const Bytes& bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) sum += (std::uint32_t{bytes[i]} << 8) | bytes[i + 1];
    if (bytes.size() % 2) sum += std::uint32_t{bytes.back()} << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

}  // namespace

bool send_udp(const std::string& to, std::uint16_t from_port, std::uint16_t to_port, const Bytes& payload) {
    const Destination target = destination(to, to_port);
    const UniqueFd fd(::socket(target.family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd || !bind_port(fd.get(), target.family, from_port)) return false;
    return ::sendto(fd.get(), payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&target.address),
                    target.length) == static_cast<ssize_t>(payload.size());
}

bool send_icmp_echo(const std::string& to, std::uint16_t sequence) {
    const Destination target = destination(to, 0);
    const bool v6 = target.family == AF_INET6;
    const UniqueFd fd(::socket(target.family, SOCK_RAW | SOCK_CLOEXEC, v6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP}));
    if (!fd) return false;
    Bytes message = {
        static_cast<std::uint8_t>(v6 ? 128 : 8), 0, 0, 0, 0x12, 0x34, static_cast<std::uint8_t>(sequence >> 8),
        static_cast<std::uint8_t>(sequence)};
    const Bytes body = filled(16);
    message.insert(message.end(), body.begin(), body.end());
    if (!v6) {  // the kernel fills in the ICMPv6 checksum, not the ICMP one
        const std::uint16_t checksum = internet_checksum(message);
        message[2] = static_cast<std::uint8_t>(checksum >> 8);
        message[3] = static_cast<std::uint8_t>(checksum);
    }
    return ::sendto(fd.get(), message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&target.address),
                    target.length) == static_cast<ssize_t>(message.size());
}

bool send_tcp_syn(const std::string& to, std::uint16_t from_port, std::uint16_t to_port) {
    const Destination target = destination(to, to_port);
    const UniqueFd fd(::socket(target.family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || !bind_port(fd.get(), target.family, from_port)) return false;
    const int refused = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&target.address), target.length);
    return refused != 0 && errno == ECONNREFUSED;
}

}  // namespace lark::testing
