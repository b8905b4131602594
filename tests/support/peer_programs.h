#pragma once
// The programs the namespace tests run beside ours, by absolute path: iproute2's ip, Debian's
// wireguard-go and wg as the peer of our protocol, and ping.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lark::testing::programs {

inline constexpr char ip[] = "/usr/sbin/ip";
inline constexpr char wireguard_go[] = "/usr/bin/wireguard-go";
inline constexpr char wg[] = "/usr/bin/wg";
inline constexpr char ping[] = "/usr/bin/ping";

}  // namespace lark::testing::programs

namespace lark::testing {

// Why a test against wireguard-go cannot run here (no network namespaces, or a program of the
// peer, or ping, not installed), or empty when it can.
std::string peer_unavailable_reason();

// The command that runs `arguments` inside the network namespace (`ip netns exec`).
std::vector<std::string> in_netns(const std::string& name, const std::vector<std::string>& arguments);

// Starts wireguard-go in the namespace on a new interface, its output in `log`; its process id
// (for stop_program), or -1 when it could not be started.
pid_t start_wireguard_go(const std::string& netns, const std::string& interface, const std::filesystem::path& log);

// Waits until `wg show` answers for the interface, which wireguard-go makes with its control socket
// shortly after its start; false when it has not within 10 s.
bool wait_for_wireguard_interface(const std::string& netns, const std::string& interface);

}  // namespace lark::testing
