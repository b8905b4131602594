// The kill switch installed in a network namespace of the test's own, with a veth pair to a
// second namespace that plays the tunnel's server and the rest of the world.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "common/unique_fd.h"
#include "killswitch/kill_switch.h"
#include "platform/linux/nftables_session.h"
#include "support/netns.h"

namespace lark {
namespace {

using testing::InNamespace;
using testing::run_ip;

constexpr std::uint16_t server_port = 51820;

sockaddr_in socket_address(const char* address, std::uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &result.sin_addr);
    return result;
}

// A UDP socket of the namespace, bound to the address and port, that waits at most 5 s for a
// datagram (only a failing test ever waits that long).
UniqueFd udp_socket(const std::string& space, const char* address, std::uint16_t port) {
    InNamespace inside(space);
    UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_in local = socket_address(address, port);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return UniqueFd();
    const timeval wait{5, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return socket;
}

// 0 when the datagram left, else the errno value of the send.
int send_to(const UniqueFd& socket, const char* address, std::uint16_t port, const std::string& payload) {
    const sockaddr_in remote = socket_address(address, port);
    if (::sendto(socket.get(), payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&remote),
                 sizeof remote) < 0)
        return errno;
    return 0;
}

struct Datagram {
    std::string payload;
    std::string sender;  // "address:port"
};

std::optional<Datagram> receive(const UniqueFd& socket) {
    char buffer[256];
    sockaddr_in sender{};
    socklen_t size = sizeof sender;
    const ssize_t length =
        ::recvfrom(socket.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &size);
    if (length < 0) return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
    return Datagram{std::string(buffer, static_cast<std::size_t>(length)),
                    std::string(text) + ":" + std::to_string(ntohs(sender.sin_port))};
}

std::uint16_t port_of(const UniqueFd& socket) {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &size);
    return ntohs(local.sin_port);
}

// Whether the namespace has the table, and whether it is owned.
std::optional<bool> table_listed(const std::string& space, const std::string& table) {
    InNamespace inside(space);
    auto session = NftablesSession::open();
    if (!session) return std::nullopt;
    const auto listing = (*session)->run("list tables");
    if (!listing) return std::nullopt;
    return listing->find("table inet " + table + "\n") != std::string::npos;
}

class KillSwitchInNamespaces : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = testing::netns_unavailable_reason();
        if (!why.empty()) GTEST_SKIP() << why;
        runner_ = spaces_.add("ks-runner");
        world_ = spaces_.add("ks-world");
        ASSERT_FALSE(runner_.empty());
        ASSERT_FALSE(world_.empty());
        ASSERT_TRUE(
            run_ip({"-n", runner_, "link", "add", "lkva", "type", "veth", "peer", "name", "lkvb", "netns", world_}));
        for (const char* address : {"198.51.100.1/24", "192.168.77.1/24"})
            ASSERT_TRUE(run_ip({"-n", runner_, "address", "add", address, "dev", "lkva"}));
        for (const char* address : {"198.51.100.2/24", "198.51.100.3/24", "192.168.77.2/24"})
            ASSERT_TRUE(run_ip({"-n", world_, "address", "add", address, "dev", "lkvb"}));
        ASSERT_TRUE(run_ip({"-n", runner_, "link", "set", "lkva", "up"}));
        ASSERT_TRUE(run_ip({"-n", world_, "link", "set", "lkvb", "up"}));
        // A TUN interface as the tunnel adapter, with a route of the tunnel through it.
        ASSERT_TRUE(run_ip({"-n", runner_, "tuntap", "add", "dev", "lktun", "mode", "tun"}));
        ASSERT_TRUE(run_ip({"-n", runner_, "link", "set", "lktun", "up"}));
        ASSERT_TRUE(run_ip({"-n", runner_, "route", "add", "203.0.113.0/24", "dev", "lktun"}));
        InNamespace inside(runner_);
        tunnel_index_ = ::if_nametoindex("lktun");
        ASSERT_NE(tunnel_index_, 0u);
    }

    Result<KillSwitch> install() {
        InNamespace inside(runner_);
        return install_kill_switch(tunnel_index_,
                                   {ServerAddress{parse_ip_address("198.51.100.2").value(), server_port}});
    }

    testing::TestNamespaces spaces_;
    std::string runner_;
    std::string world_;
    std::uint32_t tunnel_index_ = 0;
};

TEST_F(KillSwitchInNamespaces, PassesTunnelLocalAndServerTrafficAndRefusesTheRest) {
    UniqueFd server = udp_socket(world_, "0.0.0.0", server_port);
    UniqueFd stranger = udp_socket(world_, "198.51.100.3", 4000);
    UniqueFd client = udp_socket(runner_, "0.0.0.0", 0);
    ASSERT_TRUE(server && stranger && client);

    // Before: any address of the world answers.
    ASSERT_EQ(send_to(client, "198.51.100.3", server_port, "before"), 0);
    auto got = receive(server);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->payload, "before");

    auto kill_switch = install();
    ASSERT_TRUE(kill_switch) << kill_switch.error().text();
    EXPECT_EQ(table_listed(runner_, kill_switch->table_name()), true);

    // Outbound: the server's address and port only; everything else is refused at once.
    EXPECT_EQ(send_to(client, "198.51.100.3", server_port, "blocked"), EPERM);
    EXPECT_EQ(send_to(client, "198.51.100.2", server_port + 1, "blocked"), EPERM);
    ASSERT_EQ(send_to(client, "198.51.100.2", server_port, "hello"), 0);
    got = receive(server);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->payload, "hello");
    EXPECT_EQ(got->sender, "198.51.100.1:" + std::to_string(port_of(client)));
    ASSERT_EQ(send_to(server, "198.51.100.1", port_of(client), "answer"), 0);
    got = receive(client);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->payload, "answer");
    EXPECT_EQ(got->sender, "198.51.100.2:51820");

    // Inbound: a stranger's datagram is dropped, the server's that follows it arrives.
    ASSERT_EQ(send_to(stranger, "198.51.100.1", port_of(client), "stranger"), 0);
    ASSERT_EQ(send_to(server, "198.51.100.1", port_of(client), "server"), 0);
    got = receive(client);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->payload, "server");

    // A local range, the tunnel adapter and loopback pass.
    ASSERT_EQ(send_to(client, "192.168.77.2", server_port, "local"), 0);
    got = receive(server);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->payload, "local");
    EXPECT_EQ(send_to(client, "203.0.113.9", 9, "tunnel"), 0);
    {
        UniqueFd loop = udp_socket(runner_, "127.0.0.1", 0);
        ASSERT_EQ(send_to(client, "127.0.0.1", port_of(loop), "loop"), 0);
        got = receive(loop);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->payload, "loop");
    }

    // Destroying the holder removes the table, and with it every rule.
    const std::string table = kill_switch->table_name();
    {
        KillSwitch moved = std::move(*kill_switch);
        EXPECT_EQ(table_listed(runner_, table), true);
    }
    EXPECT_EQ(table_listed(runner_, table), false);
    ASSERT_EQ(send_to(client, "198.51.100.3", server_port, "after"), 0);
    got = receive(server);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->payload, "after");
}

// Any address of either family, with its port, as a socket address.
struct AnyAddress {
    sockaddr_storage storage{};
    socklen_t size = 0;
    int family = AF_INET;
};

AnyAddress any_address(const char* text, std::uint16_t port) {
    AnyAddress result;
    auto* six = reinterpret_cast<sockaddr_in6*>(&result.storage);
    if (::inet_pton(AF_INET6, text, &six->sin6_addr) == 1) {
        six->sin6_family = AF_INET6;
        six->sin6_port = htons(port);
        result.size = sizeof(sockaddr_in6);
        result.family = AF_INET6;
        return result;
    }
    auto* four = reinterpret_cast<sockaddr_in*>(&result.storage);
    four->sin_family = AF_INET;
    four->sin_port = htons(port);
    ::inet_pton(AF_INET, text, &four->sin_addr);
    result.size = sizeof(sockaddr_in);
    return result;
}

// Whether a TCP connection from the namespace to the address is made within a second.
bool tcp_connects(const std::string& space, const char* address, std::uint16_t port) {
    InNamespace inside(space);
    const AnyAddress remote = any_address(address, port);
    const UniqueFd socket(::socket(remote.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&remote.storage), remote.size) == 0) return true;
    if (errno != EINPROGRESS) return false;
    pollfd wait{socket.get(), POLLOUT, 0};
    if (::poll(&wait, 1, 1000) != 1) return false;
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// A TCP listener of the namespace on the address.
UniqueFd tcp_listener(const std::string& space, const char* address, std::uint16_t port) {
    InNamespace inside(space);
    const AnyAddress local = any_address(address, port);
    UniqueFd socket(::socket(local.family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int yes = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local.storage), local.size) != 0 ||
        ::listen(socket.get(), 8) != 0)
        return UniqueFd();
    return socket;
}

// 0 when the datagram (UDP, or an ICMP echo request) left, else the errno value of the send.
int send_from(const std::string& space, int protocol, const char* address) {
    InNamespace inside(space);
    const AnyAddress remote = any_address(address, protocol == IPPROTO_UDP ? 9 : 0);
    const bool echo = protocol != IPPROTO_UDP;
    const int icmp = remote.family == AF_INET6 ? static_cast<int>(IPPROTO_ICMPV6) : static_cast<int>(IPPROTO_ICMP);
    const UniqueFd socket(
        ::socket(remote.family, (echo ? SOCK_RAW : SOCK_DGRAM) | SOCK_CLOEXEC, echo ? icmp : IPPROTO_UDP));
    // An echo request (type 8, or 128 for IPv6); the kernel fills in the ICMPv6 checksum, and an
    // all-zero IPv4 one is as good for a packet that must not leave at all.
    std::uint8_t packet[16] = {static_cast<std::uint8_t>(remote.family == AF_INET6 ? 128 : 8)};
    if (::sendto(socket.get(), packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&remote.storage),
                 remote.size) < 0)
        return errno;
    return 0;
}

// TCP, UDP and ICMP over IPv4 and IPv6: what is outside the tunnel is refused, the local network
// still passes.
TEST_F(KillSwitchInNamespaces, RefusesTcpUdpAndIcmpOverBothFamiliesOutsideTheTunnel) {
    ASSERT_TRUE(run_ip({"-n", runner_, "address", "add", "2001:db8:5::1/64", "dev", "lkva", "nodad"}));
    ASSERT_TRUE(run_ip({"-n", runner_, "address", "add", "fd77::1/64", "dev", "lkva", "nodad"}));
    ASSERT_TRUE(run_ip({"-n", world_, "address", "add", "2001:db8:5::3/64", "dev", "lkvb", "nodad"}));
    ASSERT_TRUE(run_ip({"-n", world_, "address", "add", "fd77::2/64", "dev", "lkvb", "nodad"}));
    const UniqueFd outside4 = tcp_listener(world_, "198.51.100.3", 8080);
    const UniqueFd outside6 = tcp_listener(world_, "2001:db8:5::3", 8080);
    const UniqueFd lan4 = tcp_listener(world_, "192.168.77.2", 8080);
    const UniqueFd lan6 = tcp_listener(world_, "fd77::2", 8080);
    ASSERT_TRUE(outside4 && outside6 && lan4 && lan6);
    const char* outside[] = {"198.51.100.3", "2001:db8:5::3"};
    const char* lan[] = {"192.168.77.2", "fd77::2"};
    for (const char* address : outside) ASSERT_TRUE(tcp_connects(runner_, address, 8080)) << address;

    auto kill_switch = install();
    ASSERT_TRUE(kill_switch) << kill_switch.error().text();
    for (const char* address : outside) {
        EXPECT_FALSE(tcp_connects(runner_, address, 8080)) << address;
        EXPECT_EQ(send_from(runner_, IPPROTO_UDP, address), EPERM) << address;
        EXPECT_EQ(send_from(runner_, IPPROTO_ICMP, address), EPERM) << address;
    }
    for (const char* address : lan) {
        EXPECT_TRUE(tcp_connects(runner_, address, 8080)) << address;
        EXPECT_EQ(send_from(runner_, IPPROTO_UDP, address), 0) << address;
        EXPECT_EQ(send_from(runner_, IPPROTO_ICMP, address), 0) << address;
    }
    // The tunnel passes: over the adapter's route.
    EXPECT_EQ(send_from(runner_, IPPROTO_UDP, "203.0.113.9"), 0);
    EXPECT_EQ(send_from(runner_, IPPROTO_ICMP, "203.0.113.9"), 0);
}

TEST_F(KillSwitchInNamespaces, TableIsOwnedAndNamedAfterTheProcess) {
    auto kill_switch = install();
    ASSERT_TRUE(kill_switch) << kill_switch.error().text();
    EXPECT_EQ(kill_switch->table_name(), kill_switch_table_name(static_cast<std::uint32_t>(::getpid())));
    InNamespace inside(runner_);
    auto session = NftablesSession::open();
    ASSERT_TRUE(session);
    const auto listing = (*session)->run("list table inet " + kill_switch->table_name());
    ASSERT_TRUE(listing);
    EXPECT_NE(listing->find("flags owner"), std::string::npos) << *listing;
    EXPECT_NE(listing->find("comment \"Larkspan kill switch\""), std::string::npos) << *listing;
    // Another session (another runner) may read the table but not remove it.
    EXPECT_FALSE((*session)->run("delete table inet " + kill_switch->table_name()));
}

// A failed installation leaves nothing of its own and takes nothing of another holder's.
TEST_F(KillSwitchInNamespaces, FailedInstallationTakesNothingAway) {
    auto first = install();
    ASSERT_TRUE(first) << first.error().text();
    auto second = install();  // the same process id gives the same table name
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text(), "Kill switch: adding the filter group failed (Windows error 0x1).");
    InNamespace inside(runner_);
    auto session = NftablesSession::open();
    ASSERT_TRUE(session);
    const auto listing = (*session)->run("list table inet " + first->table_name());
    ASSERT_TRUE(listing);
    EXPECT_NE(listing->find("meta nfproto ipv6 drop"), std::string::npos) << *listing;
}

TEST_F(KillSwitchInNamespaces, KilledHolderLeavesNoTable) {
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    pid_t child = -1;
    {
        InNamespace inside(runner_);
        ASSERT_TRUE(inside.entered());
        child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            auto kill_switch = install_kill_switch(tunnel_index_, {});
            const char answer = kill_switch ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            for (;;) ::pause();
        }
    }
    ASSERT_GT(child, 0);
    ::close(ready[1]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    const std::string table = kill_switch_table_name(static_cast<std::uint32_t>(child));
    const auto while_alive = table_listed(runner_, table);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(answer, 'y');
    EXPECT_EQ(while_alive, true);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(table_listed(runner_, table), false);
}

}  // namespace
}  // namespace lark
