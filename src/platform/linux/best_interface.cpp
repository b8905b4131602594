#include "platform/linux/best_interface.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "common/unique_fd.h"

namespace lark {

std::optional<std::uint32_t> best_interface_index(const IpAddress& destination) {
    UniqueFd route_socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!route_socket) return std::nullopt;
    const struct timeval limit {
        1, 0
    };
    (void)::setsockopt(route_socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    struct Request {
        struct nlmsghdr header;
        struct rtmsg route;
        std::array<char, 64> attributes;
    } request{};
    const std::size_t address_size = destination.size();
    struct rtattr* attribute = reinterpret_cast<struct rtattr*>(request.attributes.data());
    attribute->rta_type = RTA_DST;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(address_size));
    std::memcpy(RTA_DATA(attribute), destination.bytes.data(), address_size);
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(struct rtmsg)) + RTA_SPACE(address_size);
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = destination.is_ipv6() ? AF_INET6 : AF_INET;
    request.route.rtm_dst_len = static_cast<unsigned char>(address_size * 8);

    struct sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(route_socket.get(), &request, request.header.nlmsg_len, 0, reinterpret_cast<struct sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        return std::nullopt;

    alignas(struct nlmsghdr) std::array<char, 8192> answer;
    const ssize_t received = ::recv(route_socket.get(), answer.data(), answer.size(), 0);
    if (received <= 0) return std::nullopt;
    auto remaining = static_cast<unsigned>(received);
    for (auto* message = reinterpret_cast<struct nlmsghdr*>(answer.data()); NLMSG_OK(message, remaining);
         message = NLMSG_NEXT(message, remaining)) {
        if (message->nlmsg_type != RTM_NEWROUTE) continue;
        auto* route = static_cast<struct rtmsg*>(NLMSG_DATA(message));
        auto length = static_cast<unsigned>(RTM_PAYLOAD(message));
        for (auto* item = RTM_RTA(route); RTA_OK(item, length); item = RTA_NEXT(item, length)) {
            if (item->rta_type != RTA_OIF || RTA_PAYLOAD(item) < sizeof(std::uint32_t)) continue;
            std::uint32_t index = 0;
            std::memcpy(&index, RTA_DATA(item), sizeof index);
            if (index != 0) return index;
        }
    }
    return std::nullopt;
}

}  // namespace lark
