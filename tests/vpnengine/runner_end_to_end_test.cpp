// The real executable as tunnel runner ("--vpn-run") against Debian's wireguard-go, inside two
// network namespaces that the test makes: the runner in A, wireguard-go in B, a veth between them.
// Nothing of it runs in the machine's own namespace.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base64.h"
#include "common/test_files.h"
#include "common/unique_fd.h"
#include "killswitch/kill_switch.h"
#include "platform/linux/process_query.h"
#include "platform/linux/tun_device.h"
#include "platform/linux/tunnel_rules.h"
#include "services/data_folder.h"
#include "support/netns.h"
#include "support/peer_programs.h"
#include "support/small_disk.h"
#include "support/test_app.h"
#include "vpn/tunnel_job.h"
#include "vpn/vpn_test_support.h"
#include "wireguard/crypto.h"
#include "wireguard/test_programs.h"

namespace lark {
namespace {

using lark::testing::ProgramRun;
using lark::testing::run_captured;
using lark::testing::run_ip;

using namespace lark::testing::programs;
constexpr char nft[] = "/usr/sbin/nft";
// The program itself; a build without the window (the sanitizer build) has the test bridge,
// which runs the same runner for "--vpn-run".
const std::string runner = [] {
    const std::string program = LARKSPAN_BINARY_DIR "/larkspan";
    return ::access(program.c_str(), X_OK) == 0 ? program : std::string(LARKSPAN_BINARY_DIR "/larkspan-test-bridge");
}();

// Keys of either kind (private, public) as the tunnel text and `wg` write them.
template <class Key>
std::string key_text(const Key& key) {
    return base64_encode(std::span<const std::uint8_t>(key.data(), key.size()));
}

bool entry_exists(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

class RunnerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = lark::testing::peer_unavailable_reason();
        if (!why.empty()) GTEST_SKIP() << why;
        if (::access(runner.c_str(), X_OK) != 0) GTEST_SKIP() << runner << " is not built";
        namespace_a = namespaces.add("run-ours");
        namespace_b = namespaces.add("run-go");
        ASSERT_FALSE(namespace_a.empty() || namespace_b.empty());
        const std::string id = std::to_string(::getpid());
        ASSERT_TRUE(lark::testing::join_with_veth(namespace_a, "lkra" + id, namespace_b, "lkrb" + id));
        // An address beyond the server that only a full tunnel reaches from A.
        ASSERT_TRUE(run_ip({"-n", namespace_b, "addr", "add", "198.19.0.9/32", "dev", "lo"}));
        interface = "lkrw" + id;
        tunnel_folder = folder.path() / "vpn";
        std::filesystem::create_directory(tunnel_folder);
        std::filesystem::permissions(tunnel_folder, std::filesystem::perms::owner_all);
    }

    void TearDown() override {
        for (pid_t runner_pid : runners)
            if (runner_pid > 0) lark::testing::stop_program(runner_pid);
        if (!resolver_folder.empty()) std::filesystem::remove_all(resolver_folder);
        if (wireguard_go_pid > 0) lark::testing::stop_program(wireguard_go_pid);
        std::error_code ignored;
        std::filesystem::remove("/var/run/wireguard/" + interface + ".sock", ignored);
    }

    static std::vector<std::string> in(const std::string& name, const std::vector<std::string>& arguments) {
        return lark::testing::in_netns(name, arguments);
    }

    // wireguard-go in B on 100.100.0.2/24, port 51820, with our key as its one peer.
    void start_wireguard_go(const std::string& our_allowed_ips = "100.100.0.1/32") {
        wireguard_go_pid =
            lark::testing::start_wireguard_go(namespace_b, interface, folder.path() / "wireguard-go.log");
        ASSERT_GT(wireguard_go_pid, 0);
        ASSERT_TRUE(lark::testing::wait_for_wireguard_interface(namespace_b, interface));
        const auto key_file = folder.path() / "server.key";
        lark::testing::write_bytes(key_file, key_text(server_private) + "\n");
        const ProgramRun configured = run_captured(
            in(namespace_b, {wg, "set", interface, "private-key", key_file.string(), "listen-port", "51820", "peer",
                             key_text(*wireguard::x25519_public_key(our_private)), "allowed-ips", our_allowed_ips}));
        ASSERT_EQ(configured.exit_code, 0) << configured.output;
        ASSERT_TRUE(run_ip({"-n", namespace_b, "addr", "add", "100.100.0.2/24", "dev", interface}));
        ASSERT_TRUE(run_ip({"-n", namespace_b, "link", "set", interface, "up"}));
    }

    void write_tunnel(const std::string& name, const std::string& allowed_ips,
                      const wireguard::PublicKey& server_public, const std::string& interface_lines = "") const {
        const std::string text = "[Interface]\nPrivateKey = " + key_text(our_private) + "\nAddress = 100.100.0.1/32\n" +
                                 interface_lines + "\n[Peer]\nPublicKey = " + key_text(server_public) +
                                 "\nAllowedIPs = " + allowed_ips +
                                 "\nEndpoint = 198.18.0.2:51820\nPersistentKeepalive = 25\n";
        lark::testing::write_bytes(tunnel_folder / (name + ".conf"), text);
    }

    void write_tunnel(const std::string& name, const std::string& allowed_ips,
                      const std::string& interface_lines = "") const {
        write_tunnel(name, allowed_ips, *wireguard::x25519_public_key(server_private), interface_lines);
    }

    // The resolver file the runner in A sees: `ip netns exec` binds it over /etc/resolv.conf, so
    // the machine's own file is never touched.
    std::filesystem::path namespace_resolver_file() {
        const std::filesystem::path own = std::filesystem::path("/etc/netns") / namespace_a;
        std::filesystem::create_directories(own);
        resolver_folder = own;
        return own / "resolv.conf";
    }

    pid_t start_runner(const std::string& name, const std::string& program = runner) {
        std::vector<std::string> command{program, "--vpn-run", tunnel_folder.string(), name};
        // The added programs appear in /usr/sbin for the runner alone: `ip netns exec` gives it a
        // mount namespace of its own, where this overlay stays.
        if (!added_system_programs.empty())
            command.insert(command.begin(), {"/bin/sh", "-c",
                                             "mount -t overlay overlay -o lowerdir=" + added_system_programs.string() +
                                                 ":/usr/sbin /usr/sbin && exec \"$0\" \"$@\""});
        const pid_t pid = lark::testing::start_logged(in(namespace_a, command), lark::testing::plain_environment,
                                                      folder.path() / (name + ".out"));
        runners.push_back(pid);
        return pid;
    }

    int wait_runner(pid_t pid) {
        for (pid_t& started : runners)
            if (started == pid) started = -1;
        return lark::testing::wait_for_program(pid);
    }

    std::string state(const std::string& name) const {
        return lark::testing::read_bytes(tunnel_folder / (name + ".state"));
    }
    std::string log(const std::string& name) const {
        return lark::testing::read_bytes(tunnel_folder / (name + ".log"));
    }

    // A second runner of the running tunnel `name`, which `start` starts, exits with 2 and leaves
    // the tunnel's files alone: the same state and log files, the state still `up`, and the log
    // only grown by the first runner.
    void expect_second_runner_touches_nothing(const std::string& name, const std::string& up,
                                              const std::function<pid_t()>& start) {
        const auto state_file = tunnel_folder / (name + ".state");
        const auto log_file = tunnel_folder / (name + ".log");
        struct stat state_before {};
        struct stat log_before {};
        ASSERT_EQ(::stat(state_file.c_str(), &state_before), 0);
        ASSERT_EQ(::stat(log_file.c_str(), &log_before), 0);
        const std::string log_text = log(name);
        EXPECT_EQ(wait_runner(start()), 2);
        struct stat state_after {};
        struct stat log_after {};
        ASSERT_EQ(::stat(state_file.c_str(), &state_after), 0);
        ASSERT_EQ(::stat(log_file.c_str(), &log_after), 0);
        EXPECT_EQ(state_after.st_ino, state_before.st_ino);
        EXPECT_EQ(log_after.st_ino, log_before.st_ino);
        EXPECT_EQ(state(name), up);
        EXPECT_TRUE(log(name).starts_with(log_text)) << log(name);
    }

    // Waits (generously: the start includes a handshake) for the state line to leave "starting".
    std::string wait_until_started(const std::string& name) const {
        for (int round = 0; round < 600; ++round) {
            std::string line = state(name);
            if (line.starts_with("up ") || line.starts_with("error ")) return line;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return state(name);
    }

    bool pings(const std::string& from, const std::string& to) const {
        return run_captured(in(from, {ping, "-c", "2", "-W", "3", to})).exit_code == 0;
    }

    std::string routes_in_a() const { return run_captured({ip, "-n", namespace_a, "route", "show"}).output; }

    // One echo answered, of up to three tries: a start must carry traffic at once.
    bool pings_once(const std::string& from, const std::string& to) const {
        for (int attempt = 0; attempt < 3; ++attempt)
            if (run_captured(in(from, {ping, "-c", "1", "-W", "5", to})).exit_code == 0) return true;
        return false;
    }

    // Every policy rule of ours (protocol 76) in A, and every route in A of a tunnel table or of
    // an interface named in `adapters`, one per line; empty when the tunnels left nothing.
    std::string leftovers_in_a(const std::vector<std::string>& adapters) const {
        std::string found;
        for (const char* family : {"-4", "-6"}) {
            std::istringstream rules(run_captured({ip, "-n", namespace_a, "-N", family, "rule", "show"}).output);
            for (std::string line; std::getline(rules, line);)
                if (line.find("proto 76") != std::string::npos) found += line + "\n";
            std::istringstream routes(
                run_captured({ip, "-n", namespace_a, "-N", family, "route", "show", "table", "all"}).output);
            for (std::string line; std::getline(routes, line);) {
                bool ours = std::ranges::any_of(
                    adapters, [&](const std::string& name) { return line.find(" dev " + name) != std::string::npos; });
                if (const std::size_t at = line.find(" table "); at != std::string::npos) {
                    const unsigned long long table = std::strtoull(line.c_str() + at + 7, nullptr, 10);
                    ours = ours || (table >= tunnel_table_base && table <= tunnel_table_base + 0xFFFFFF);
                }
                if (ours) found += line + "\n";
            }
        }
        return found;
    }

    void stop_tunnel(const std::string& name) const {
        lark::testing::write_bytes(tunnel_folder / (name + ".stop"), "stop");
    }

    lark::testing::TemporaryFolder folder;
    lark::testing::TestNamespaces namespaces;
    std::string namespace_a;
    std::string namespace_b;
    std::string interface;
    std::filesystem::path tunnel_folder;
    std::filesystem::path resolver_folder;
    std::filesystem::path added_system_programs;
    pid_t wireguard_go_pid = -1;
    std::vector<pid_t> runners;
    wireguard::Key32 our_private = wireguard::random_private_key();
    wireguard::Key32 server_private = wireguard::random_private_key();
};

TEST_F(RunnerEndToEnd, PingsBothWaysAndStopsOnTheStopFile) {
    start_wireguard_go();
    write_tunnel("t1", "100.100.0.0/24");
    lark::testing::write_bytes(tunnel_folder / "t1.stop", "stop");  // left over from an earlier run
    const pid_t pid = start_runner("t1");
    ASSERT_EQ(wait_until_started("t1"), "up " + std::to_string(pid)) << log("t1");
    EXPECT_TRUE(pings(namespace_a, "100.100.0.2")) << log("t1");
    EXPECT_TRUE(pings(namespace_b, "100.100.0.1")) << log("t1");

    stop_tunnel("t1");
    EXPECT_EQ(wait_runner(pid), 0) << log("t1");
    EXPECT_FALSE(entry_exists(tunnel_folder / "t1.state"));
    EXPECT_FALSE(entry_exists(tunnel_folder / "t1.stop"));
    EXPECT_NE(run_captured({ip, "-n", namespace_a, "link", "show", "t1"}).exit_code, 0);
    const std::string lines = log("t1");
    EXPECT_TRUE(lines.starts_with("peer 1 resolved\npeer 1: server answered the handshake\nadapter created\n"))
        << lines;
    const std::size_t configured = lines.find("network configured\ntunnel up\n");
    EXPECT_NE(configured, std::string::npos) << lines;
    EXPECT_TRUE(lines.ends_with("stop requested\n")) << lines;
}

// In a child that enters the namespace: `body`'s result as the exit code (0 for success).
pid_t fork_in_namespace(const std::string& name, const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child != 0) return child;
    const int target = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (target < 0 || ::setns(target, CLONE_NEWNET) != 0) ::_exit(3);
    ::_exit(body());
}

std::uint8_t pattern_byte(std::size_t at) { return static_cast<std::uint8_t>((at * 131) ^ (at >> 9)); }

// Sends 32 MB of a known pattern over TCP from `sender_namespace` to `address` (IPv4, host order)
// in `receiver_namespace`, which checks every byte. Both exit codes: 0 when all arrived whole and
// in order (the receiver: 6 when a byte differed, 7 when fewer bytes arrived); -2 when the
// transfer stalled for 60 s.
std::pair<int, int> bulk_transfer(const std::string& sender_namespace, const std::string& receiver_namespace,
                                  std::uint32_t address) {
    constexpr std::size_t total = 32 << 20;
    constexpr std::uint16_t port = 5399;
    struct sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(address);
    // The receiver says on this pipe when it listens, so the sender connects only then (the
    // receiver's end closing without a word means it could not listen).
    int listening[2];
    if (::pipe2(listening, O_CLOEXEC) != 0) return {-1, -1};
    const pid_t receiver = fork_in_namespace(receiver_namespace, [target, &listening] {
        ::close(listening[0]);
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        (void)::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(listener, reinterpret_cast<const struct sockaddr*>(&target), sizeof target) != 0 ||
            ::listen(listener, 1) != 0)
            return 4;
        const char ready = 1;
        if (::write(listening[1], &ready, 1) != 1) return 4;
        ::close(listening[1]);
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) return 5;
        std::vector<std::uint8_t> buffer(1 << 16);
        std::size_t received = 0;
        for (;;) {
            const ssize_t got = ::read(connection, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            for (ssize_t i = 0; i < got; ++i)
                if (buffer[static_cast<std::size_t>(i)] != pattern_byte(received + static_cast<std::size_t>(i)))
                    return 6;
            received += static_cast<std::size_t>(got);
        }
        return received == total ? 0 : 7;
    });
    ::close(listening[1]);
    char ready = 0;
    while (::read(listening[0], &ready, 1) < 0 && errno == EINTR) {}
    ::close(listening[0]);
    const pid_t sender = fork_in_namespace(sender_namespace, [target] {
        const int connection = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(connection, reinterpret_cast<const struct sockaddr*>(&target), sizeof target) != 0) return 4;
        std::vector<std::uint8_t> buffer(1 << 16);
        for (std::size_t sent = 0; sent < total;) {
            const std::size_t size = std::min(buffer.size(), total - sent);
            for (std::size_t i = 0; i < size; ++i) buffer[i] = pattern_byte(sent + i);
            std::size_t done = 0;
            while (done < size) {
                const ssize_t wrote = ::write(connection, buffer.data() + done, size - done);
                if (wrote < 0 && errno == EINTR) continue;
                if (wrote <= 0) return 5;
                done += static_cast<std::size_t>(wrote);
            }
            sent += size;
        }
        ::close(connection);
        return 0;
    });
    // Bounded: a transfer that stalls is killed after 60 s.
    const auto exit_code = [](pid_t child) {
        int status = 0;
        for (int waited = 0; waited < 600; ++waited) {
            if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            ::usleep(100'000);
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -2;
    };
    const int sender_exit = exit_code(sender);
    return {sender_exit, exit_code(receiver)};
}

// Bytes per packet the adapter counted in one direction ("rx": into the adapter, "tx": read from
// it); a large segment counts as one packet.
double bytes_per_packet(const std::string& name_space, const std::string& direction) {
    const auto link = nlohmann::json::parse(
        run_captured({ip, "-n", name_space, "-s", "-j", "link", "show", "t1"}).output, nullptr, false);
    if (!link.is_array() || link.empty()) return 0;
    const auto& counted = link[0]["stats64"][direction];
    return counted["bytes"].get<double>() / std::max(1.0, counted["packets"].get<double>());
}

// A bulk TCP transfer arrives whole and in order in both directions. Into the runner's adapter,
// the runner hands runs of segments to the kernel as one large segment; out of it, the kernel
// hands the runner large segments, which the runner cuts into the segments wireguard-go's side
// must take as the same bytes. The adapter counts a large segment as one packet.
TEST_F(RunnerEndToEnd, BulkTransfersThroughTheAdapterArriveWhole) {
    struct Direction {
        const char* name;
        bool into_adapter;
        std::uint32_t address;  // the receiving end's tunnel address
        const char* counter;    // the adapter's counter that must show large segments
    };
    start_wireguard_go();
    write_tunnel("t1", "100.100.0.0/24");
    // A runner of its own for each direction, so that the adapter's counters hold one transfer.
    for (const Direction& direction : {Direction{"into the adapter", true, 0x64640001, "rx"},
                                       Direction{"out of the adapter", false, 0x64640002, "tx"}}) {
        SCOPED_TRACE(direction.name);
        const pid_t pid = start_runner("t1");
        ASSERT_EQ(wait_until_started("t1"), "up " + std::to_string(pid)) << log("t1");
        const auto [sender, receiver] = direction.into_adapter
                                            ? bulk_transfer(namespace_b, namespace_a, direction.address)
                                            : bulk_transfer(namespace_a, namespace_b, direction.address);
        EXPECT_EQ(sender, 0);
        EXPECT_EQ(receiver, 0) << "6: a byte differed; 7: fewer bytes arrived";
        EXPECT_GT(bytes_per_packet(namespace_a, direction.counter), 1500.0);
        stop_tunnel("t1");
        EXPECT_EQ(wait_runner(pid), 0) << log("t1");
    }
}

TEST_F(RunnerEndToEnd, FullTunnelRoutesEverythingButTheServer) {
    start_wireguard_go();
    write_tunnel("full", "0.0.0.0/0");
    const pid_t pid = start_runner("full");
    ASSERT_EQ(wait_until_started("full"), "up " + std::to_string(pid)) << log("full");
    const std::string routes = run_captured({ip, "-n", namespace_a, "-4", "route", "show", "table", "all"}).output;
    std::size_t tunnel_routes = 0;
    // The tunnel's own table, not the local table's entries of the tunnel's address.
    for (std::size_t at = routes.find("dev full table "); at != std::string::npos;
         at = routes.find("dev full table ", at + 1))
        if (routes.compare(at, 20, "dev full table local") != 0) ++tunnel_routes;
    EXPECT_EQ(tunnel_routes, 32u) << routes;
    EXPECT_NE(routes.find("0.0.0.0/1 dev full"), std::string::npos) << routes;
    EXPECT_NE(routes.find("198.18.0.3 dev full"), std::string::npos) << routes;
    EXPECT_EQ(routes.find("198.18.0.2 dev full"), std::string::npos) << routes;
    // 198.19.0.9 has no route in A but the tunnel's.
    EXPECT_TRUE(pings(namespace_a, "198.19.0.9")) << log("full");
    EXPECT_TRUE(pings(namespace_a, "100.100.0.2"));
    stop_tunnel("full");
    EXPECT_EQ(wait_runner(pid), 0) << log("full");
}

// Tunnels whose routes include a host prefix, each on and off ten times in a row: every start
// comes up and carries traffic, and the last stop leaves no rule, route or table of ours. A full
// tunnel has such a prefix beside its server (198.18.0.3/32 here); a one-host tunnel has only
// those, /32 and /128. `ip` lists their rules without a prefix length, and such rules once stayed
// behind and refused the next start as "another tunnel" routing the prefix.
TEST_F(RunnerEndToEnd, TunnelsWithHostRoutesGoOnAndOffTenTimesInARow) {
    start_wireguard_go("100.100.0.1/32,fd00:100::1/128");
    ASSERT_TRUE(run_ip({"-n", namespace_b, "addr", "add", "fd00:100::2/128", "dev", interface, "nodad"}));
    ASSERT_TRUE(run_ip({"-n", namespace_b, "route", "add", "fd00:100::1/128", "dev", interface}));
    write_tunnel("full", "0.0.0.0/0, ::/0");
    write_tunnel("host", "100.100.0.2/32, fd00:100::2/128", "Address = fd00:100::1/128\n");
    const std::vector<std::pair<std::string, std::vector<std::string>>> tunnels = {
        {"full", {"198.19.0.9"}}, {"host", {"100.100.0.2", "fd00:100::2"}}};
    for (const auto& [name, targets] : tunnels) {
        for (int round = 1; round <= 10; ++round) {
            SCOPED_TRACE(name + ", round " + std::to_string(round));
            const pid_t pid = start_runner(name);
            ASSERT_EQ(wait_until_started(name), "up " + std::to_string(pid)) << log(name);
            for (const std::string& target : targets) EXPECT_TRUE(pings_once(namespace_a, target)) << target;
            stop_tunnel(name);
            ASSERT_EQ(wait_runner(pid), 0) << log(name);
        }
        EXPECT_EQ(leftovers_in_a({name}), "") << name;
    }
}

// SIGTERM, SIGINT and SIGHUP (a shutdown, a logout, Ctrl-C) stop the runner as Deactivate does:
// the resolver file, the policy rules and the state file are given back.
TEST_F(RunnerEndToEnd, StopSignalsEndTheRunnerAsDeactivateDoes) {
    const std::filesystem::path resolver = namespace_resolver_file();
    const std::string lan_resolver = "nameserver 198.18.0.2\n";
    lark::testing::write_bytes(resolver, lan_resolver);
    start_wireguard_go();
    write_tunnel("sig", "100.100.0.0/24", "DNS = 100.100.0.2\n");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        const pid_t pid = start_runner("sig");
        ASSERT_EQ(wait_until_started("sig"), "up " + std::to_string(pid)) << log("sig");
        ASSERT_NE(lark::testing::read_bytes(resolver), lan_resolver);
        ASSERT_NE(leftovers_in_a({"sig"}), "");
        ::kill(pid, signal);
        EXPECT_EQ(wait_runner(pid), 0) << log("sig");
        EXPECT_TRUE(log("sig").ends_with("stop requested by signal " + std::to_string(signal) + "\n")) << log("sig");
        EXPECT_EQ(lark::testing::read_bytes(resolver), lan_resolver);
        EXPECT_FALSE(entry_exists(tunnel_folder / "sig.resolv"));
        EXPECT_FALSE(entry_exists(tunnel_folder / "sig.state"));
        EXPECT_EQ(leftovers_in_a({"sig"}), "");
    }
}

constexpr uid_t other_user = lark::testing::Impostor::nobody;

// Every entry of the folder: its owner and, for a file, its bytes.
std::map<std::string, std::string> folder_snapshot(const std::filesystem::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        struct stat info {};
        EXPECT_EQ(::lstat(entry.path().c_str(), &info), 0);
        entries[entry.path().filename()] = std::to_string(info.st_uid) + " " + lark::testing::read_bytes(entry.path());
    }
    return entries;
}

// A resolver record as a runner keeps it, written by the user: if it were followed, the resolver
// file would take `text` in place of what it holds now.
std::string forged_resolver_record(const std::filesystem::path& resolver, const std::string& text) {
    struct stat info {};
    EXPECT_EQ(::stat(resolver.c_str(), &info), 0);
    return nlohmann::json{{"device", static_cast<std::uint64_t>(info.st_dev)},
                          {"inode", static_cast<std::uint64_t>(info.st_ino)},
                          {"original", text},
                          {"written", lark::testing::read_bytes(resolver)}}
        .dump();
}

void give_to_other_user(const std::filesystem::path& folder) {
    ASSERT_EQ(::chown(folder.c_str(), other_user, other_user), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        ASSERT_EQ(::lchown(entry.path().c_str(), other_user, other_user), 0);
}

// The runner started by hand as root, as `sudo` started by another user, on a folder of that user
// with a tunnel file and a resolver record of theirs: it refuses the folder and touches nothing.
TEST_F(RunnerEndToEnd, ARootRunnerRefusesAFolderOfAnotherUser) {
    const std::filesystem::path resolver = namespace_resolver_file();
    const std::string lan_resolver = "nameserver 198.18.0.2\n";
    lark::testing::write_bytes(resolver, lan_resolver);
    start_wireguard_go();
    write_tunnel("evil", "100.100.0.0/24");
    lark::testing::write_bytes(tunnel_folder / "other.resolv",
                               forged_resolver_record(resolver, "nameserver 6.6.6.6\noptions ndots:15\n"));
    give_to_other_user(tunnel_folder);
    const auto before = folder_snapshot(tunnel_folder);

    const pid_t pid = lark::testing::start_logged(
        in(namespace_a, {runner, "--vpn-run", tunnel_folder.string(), "evil"}),
        {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "SUDO_UID=" + std::to_string(other_user)}, folder.path() / "evil.out");
    runners.push_back(pid);
    // Bounded: a runner that took the folder would run the tunnel until stopped.
    int status = 0;
    bool ended = false;
    for (int round = 0; round < 300 && !ended; ++round) {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(ended) << "the runner took the folder of another user";
    for (pid_t& started : runners)
        if (started == pid) started = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
    EXPECT_EQ(lark::testing::read_bytes(resolver), lan_resolver);
    EXPECT_EQ(folder_snapshot(tunnel_folder), before);
    EXPECT_NE(run_captured({ip, "-n", namespace_a, "link", "show", "evil"}).exit_code, 0);
}

TEST_F(RunnerEndToEnd, AdapterLossEndsTheRunner) {
    start_wireguard_go();
    write_tunnel("lost", "100.100.0.0/24");
    const pid_t pid = start_runner("lost");
    ASSERT_EQ(wait_until_started("lost"), "up " + std::to_string(pid)) << log("lost");
    ASSERT_TRUE(run_ip({"-n", namespace_a, "link", "del", "lost"}));
    EXPECT_EQ(wait_runner(pid), 0) << log("lost");
    EXPECT_TRUE(log("lost").ends_with("tunnel up\nadapter closed unexpectedly\n") ||
                log("lost").find("adapter closed unexpectedly\n") != std::string::npos)
        << log("lost");
    EXPECT_FALSE(entry_exists(tunnel_folder / "lost.state"));
}

TEST_F(RunnerEndToEnd, AWrongServerKeyGetsNoHandshake) {
    start_wireguard_go();
    write_tunnel("wrong", "100.100.0.0/24", *wireguard::x25519_public_key(wireguard::random_private_key()));
    const pid_t pid = start_runner("wrong");
    EXPECT_EQ(wait_runner(pid), 1);
    EXPECT_EQ(state("wrong"), "error The server did not answer the handshake. Check the server address and keys.");
    EXPECT_EQ(log("wrong"),
              "peer 1 resolved\npeer 1: server did not answer within 5 seconds\n"
              "error: The server did not answer the handshake. Check the server address and keys.\n");
    EXPECT_NE(run_captured({ip, "-n", namespace_a, "link", "show", "wrong"}).exit_code, 0);
}

TEST_F(RunnerEndToEnd, ASecondRunnerOfARunningTunnelTouchesNothing) {
    start_wireguard_go();
    write_tunnel("twice", "100.100.0.0/24");
    const pid_t first = start_runner("twice");
    const std::string up = wait_until_started("twice");
    ASSERT_EQ(up, "up " + std::to_string(first)) << log("twice");
    ASSERT_NO_FATAL_FAILURE(expect_second_runner_touches_nothing("twice", up, [&] { return start_runner("twice"); }));
    EXPECT_TRUE(pings(namespace_a, "100.100.0.2"));
    stop_tunnel("twice");
    EXPECT_EQ(wait_runner(first), 0);
}

bool process_lives(pid_t pid) { return ::kill(pid, 0) == 0; }
// A name server of the test's own in a namespace: it counts the queries that reach each of its
// addresses and answers each with an empty reply.
class CountingNameServer {
public:
    CountingNameServer(const std::string& space, const std::vector<std::string>& addresses)
        : counts_(addresses.size()) {
        std::atomic<int> bound{0};
        thread_ = std::jthread([this, space, addresses, &bound](std::stop_token stop) {
            lark::testing::InNamespace inside(space);
            std::vector<UniqueFd> sockets;
            for (const std::string& text : addresses) {
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(53);
                ::inet_pton(AF_INET, text.c_str(), &address.sin_addr);
                UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
                if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) break;
                sockets.push_back(std::move(socket));
            }
            bound = sockets.size() == addresses.size() ? 1 : -1;
            std::vector<pollfd> polled;
            for (const UniqueFd& socket : sockets) polled.push_back({socket.get(), POLLIN, 0});
            while (!stop.stop_requested()) {
                if (::poll(polled.data(), polled.size(), 100) <= 0) continue;
                for (std::size_t i = 0; i < polled.size(); ++i) {
                    if (!(polled[i].revents & POLLIN)) continue;
                    std::uint8_t query[512];
                    sockaddr_storage from{};
                    socklen_t from_size = sizeof from;
                    const ssize_t size = ::recvfrom(polled[i].fd, query, sizeof query, 0,
                                                    reinterpret_cast<sockaddr*>(&from), &from_size);
                    if (size < 12) continue;
                    ++counts_[i];
                    query[2] |= 0x80;  // a response: no answer, so the name is simply not found
                    query[3] = 0x83;
                    (void)::sendto(polled[i].fd, query, static_cast<std::size_t>(size), 0,
                                   reinterpret_cast<const sockaddr*>(&from), from_size);
                }
            }
        });
        while (bound == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ready_ = bound == 1;
    }
    bool ready() const { return ready_; }
    int queries(std::size_t address) const { return counts_[address].load(); }

private:
    std::vector<std::atomic<int>> counts_;
    bool ready_ = false;
    std::jthread thread_;
};

TEST_F(RunnerEndToEnd, DnsGoesIntoTheTunnelAndTheResolverFileComesBack) {
    if (::access(nft, X_OK) != 0) GTEST_SKIP() << nft << " is not installed";
    const std::filesystem::path resolver = namespace_resolver_file();
    const std::string lan_resolver = "# the LAN's\nnameserver 198.18.0.2\nsearch lan.example\n";
    lark::testing::write_bytes(resolver, lan_resolver);
    start_wireguard_go();
    const CountingNameServer names(namespace_b, {"100.100.0.2", "198.18.0.2"});
    ASSERT_TRUE(names.ready());
    write_tunnel("dns", "100.100.0.0/24", "DNS = 100.100.0.2\n");
    lark::testing::write_bytes(tunnel_folder / "dns.options", "{\"killswitch\":true}\n");
    const auto look_up = [this] { return run_captured(in(namespace_a, {"/usr/bin/getent", "hosts", "probe"})); };

    pid_t pid = start_runner("dns");
    ASSERT_EQ(wait_until_started("dns"), "up " + std::to_string(pid)) << log("dns");
    EXPECT_EQ(lark::testing::read_bytes(resolver),
              "# Larkspan tunnel dns: the previous file comes back when the tunnel stops.\n"
              "nameserver 100.100.0.2\nsearch lan.example\n");
    EXPECT_NE(log("dns").find("DNS servers set in /etc/resolv.conf\n"), std::string::npos) << log("dns");
    look_up();
    EXPECT_GT(names.queries(0), 0);
    EXPECT_EQ(names.queries(1), 0);
    // With the kill switch on, a query straight to the LAN's resolver is refused.
    {
        lark::testing::InNamespace inside(namespace_a);
        sockaddr_in lan{};
        lan.sin_family = AF_INET;
        lan.sin_port = htons(53);
        ::inet_pton(AF_INET, "198.18.0.2", &lan.sin_addr);
        const UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const std::uint8_t query[12] = {0x12, 0x34, 0x01};
        EXPECT_LT(::sendto(socket.get(), query, sizeof query, 0, reinterpret_cast<const sockaddr*>(&lan), sizeof lan),
                  0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(names.queries(1), 0);

    stop_tunnel("dns");
    EXPECT_EQ(wait_runner(pid), 0) << log("dns");
    EXPECT_EQ(lark::testing::read_bytes(resolver), lan_resolver);
    EXPECT_FALSE(entry_exists(tunnel_folder / "dns.resolv"));

    // Killed outright, the runner leaves the file; the next runner of the folder gives it back.
    pid = start_runner("dns");
    ASSERT_EQ(wait_until_started("dns"), "up " + std::to_string(pid)) << log("dns");
    ASSERT_NE(lark::testing::read_bytes(resolver), lan_resolver);
    ::kill(pid, SIGKILL);
    wait_runner(pid);
    EXPECT_NE(lark::testing::read_bytes(resolver), lan_resolver);
    EXPECT_EQ(wait_runner(start_runner("missing")), 1);  // a tunnel without a file: it fails, after
    EXPECT_EQ(lark::testing::read_bytes(resolver), lan_resolver);
    EXPECT_FALSE(entry_exists(tunnel_folder / "dns.resolv"));
}

// Where resolvconf is installed, the servers go through it for the runner's life and are taken
// back at its end, and after a kill -9 at the next runner's start. The resolvconf here is a
// stand-in that notes what it is told and, as resolvconf does, writes the resolver file from it.
TEST_F(RunnerEndToEnd, DnsGoesThroughResolvconfWhereItIsInstalled) {
    const std::filesystem::path resolver = namespace_resolver_file();
    const std::string lan_resolver = "nameserver 198.18.0.2\n";
    lark::testing::write_bytes(resolver, lan_resolver);
    added_system_programs = folder.path() / "programs";
    std::filesystem::create_directory(added_system_programs);
    const std::filesystem::path told = folder.path() / "told";
    lark::testing::write_bytes(added_system_programs / "resolvconf",
                               "#!/bin/sh\necho \"$*\" >> '" + told.string() +
                                   "'\ncase \"$1\" in\n  -a) cat > /etc/resolv.conf ;;\n  -d) printf '" + lan_resolver +
                                   "' > /etc/resolv.conf ;;\nesac\n");
    std::filesystem::permissions(added_system_programs / "resolvconf", std::filesystem::perms::owner_all);
    start_wireguard_go();
    const CountingNameServer names(namespace_b, {"100.100.0.2", "198.18.0.2"});
    ASSERT_TRUE(names.ready());
    write_tunnel("rc", "100.100.0.0/24", "DNS = 100.100.0.2\n");

    pid_t pid = start_runner("rc");
    ASSERT_EQ(wait_until_started("rc"), "up " + std::to_string(pid)) << log("rc");
    EXPECT_NE(log("rc").find("DNS servers set through resolvconf\n"), std::string::npos) << log("rc");
    EXPECT_EQ(lark::testing::read_bytes(told), "-a tun.rc\n");
    EXPECT_EQ(lark::testing::read_bytes(resolver), "nameserver 100.100.0.2\n");
    run_captured(in(namespace_a, {"/usr/bin/getent", "hosts", "probe"}));
    EXPECT_GT(names.queries(0), 0);
    EXPECT_EQ(names.queries(1), 0);
    stop_tunnel("rc");
    EXPECT_EQ(wait_runner(pid), 0) << log("rc");
    EXPECT_EQ(lark::testing::read_bytes(told), "-a tun.rc\n-d tun.rc\n");
    EXPECT_EQ(lark::testing::read_bytes(resolver), lan_resolver);
    EXPECT_FALSE(entry_exists(tunnel_folder / "rc.resolv"));

    pid = start_runner("rc");
    ASSERT_EQ(wait_until_started("rc"), "up " + std::to_string(pid)) << log("rc");
    ::kill(pid, SIGKILL);
    wait_runner(pid);
    EXPECT_EQ(lark::testing::read_bytes(told), "-a tun.rc\n-d tun.rc\n-a tun.rc\n");
    EXPECT_EQ(wait_runner(start_runner("missing")), 1);
    EXPECT_EQ(lark::testing::read_bytes(told), "-a tun.rc\n-d tun.rc\n-a tun.rc\n-d tun.rc\n");
    EXPECT_EQ(lark::testing::read_bytes(resolver), lan_resolver);
    EXPECT_FALSE(entry_exists(tunnel_folder / "rc.resolv"));
}

// The tunnel's route wins over the connected LAN prefix and the on-link IPv6 /64, as on Windows:
// the peer-side addresses in those prefixes are reached through the tunnel.
TEST_F(RunnerEndToEnd, RoutesEqualToTheLanPrefixGoThroughTheTunnel) {
    const std::string id = std::to_string(::getpid());
    ASSERT_TRUE(run_ip({"-n", namespace_a, "addr", "add", "fd18::1/64", "dev", "lkra" + id, "nodad"}));
    ASSERT_TRUE(run_ip({"-n", namespace_b, "addr", "add", "fd18::2/64", "dev", "lkrb" + id, "nodad"}));
    start_wireguard_go("100.100.0.1/32,fd00:100::1/128");
    ASSERT_TRUE(run_ip({"-n", namespace_b, "addr", "add", "198.18.0.77/32", "dev", interface}));
    ASSERT_TRUE(run_ip({"-n", namespace_b, "addr", "add", "fd18::77/128", "dev", interface, "nodad"}));
    ASSERT_TRUE(run_ip({"-n", namespace_b, "route", "add", "fd00:100::1/128", "dev", interface}));
    write_tunnel("lan", "198.18.0.0/24, fd18::/64", "Address = fd00:100::1/128\n");
    const pid_t pid = start_runner("lan");
    ASSERT_EQ(wait_until_started("lan"), "up " + std::to_string(pid)) << log("lan");
    const auto received_by_peer = [this] {
        const std::string line = run_captured(in(namespace_b, {wg, "show", interface, "transfer"})).output;
        const std::size_t tab = line.find('\t');
        return tab == std::string::npos ? 0ull : std::stoull(line.substr(tab + 1));
    };
    for (const char* address : {"198.18.0.77", "fd18::77"}) {
        EXPECT_NE(run_captured({ip, "-n", namespace_a, "route", "get", address}).output.find("dev lan"),
                  std::string::npos)
            << address;
        const auto before = received_by_peer();
        EXPECT_TRUE(pings(namespace_a, address)) << address << "\n" << log("lan");
        EXPECT_GT(received_by_peer(), before) << address;
    }
    // The LAN's own routes are still there, and the server stays reachable outside the tunnel.
    EXPECT_NE(routes_in_a().find("198.18.0.0/24 dev lkra" + id), std::string::npos) << routes_in_a();
    EXPECT_NE(run_captured({ip, "-n", namespace_a, "route", "get", "198.18.0.2"}).output.find("dev lkra"),
              std::string::npos);
    stop_tunnel("lan");
    EXPECT_EQ(wait_runner(pid), 0) << log("lan");
    EXPECT_NE(run_captured({ip, "-n", namespace_a, "route", "get", "198.18.0.77"}).output.find("dev lkra"),
              std::string::npos);
}

// The runner holds its folder from its first step to its last: a folder put in its place after
// the start (here a link to another folder, with a tunnel file and a stop request of that name)
// is never read or written; the runner goes on in the folder it opened.
TEST_F(RunnerEndToEnd, TheRunnersFolderSwappedAfterItsStartIsNeverTouched) {
    start_wireguard_go();
    write_tunnel("swap", "100.100.0.0/24");
    const pid_t pid = start_runner("swap");
    ASSERT_EQ(wait_until_started("swap"), "up " + std::to_string(pid)) << log("swap");

    const std::filesystem::path moved = folder.path() / "vpn-moved";
    const std::filesystem::path decoy = folder.path() / "decoy";
    std::filesystem::rename(tunnel_folder, moved);
    std::filesystem::create_directory(decoy);
    std::filesystem::permissions(decoy, std::filesystem::perms::owner_all);
    lark::testing::write_bytes(decoy / "swap.conf", "[Interface]\n");
    lark::testing::write_bytes(decoy / "swap.stop", "stop");
    std::filesystem::create_directory_symlink(decoy, tunnel_folder);
    const auto listing = [](const std::filesystem::path& place) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(place)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };

    // A few rounds of the runner's stop check and statistics pass: the stop request in the new
    // place is not seen, and nothing appears there.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    EXPECT_TRUE(process_lives(pid));
    EXPECT_TRUE(log("swap").empty());  // the path now leads to the decoy, which has no log
    EXPECT_NE(lark::testing::read_bytes(moved / "swap.log").find("peer 1: sent "), std::string::npos);

    lark::testing::write_bytes(moved / "swap.stop", "stop");
    EXPECT_EQ(wait_runner(pid), 0);
    EXPECT_TRUE(lark::testing::read_bytes(moved / "swap.log").ends_with("stop requested\n"));
    EXPECT_FALSE(entry_exists(moved / "swap.state"));
    EXPECT_FALSE(entry_exists(moved / "swap.stop"));
    EXPECT_EQ(listing(decoy), (std::vector<std::string>{"swap.conf", "swap.stop"}));
    EXPECT_EQ(lark::testing::read_bytes(decoy / "swap.conf"), "[Interface]\n");
}

// A tunnel named like an interface that is in use (here another folder's running tunnel of the
// same name) comes up under its derived "lk-" name.
TEST_F(RunnerEndToEnd, ATunnelNamedLikeABusyInterfaceTakesItsDerivedName) {
    start_wireguard_go();
    write_tunnel("same", "100.100.0.0/25");
    const pid_t first = start_runner("same");
    ASSERT_EQ(wait_until_started("same"), "up " + std::to_string(first)) << log("same");

    const std::filesystem::path first_folder = tunnel_folder;
    tunnel_folder = folder.path() / "vpn-other";
    std::filesystem::create_directory(tunnel_folder);
    std::filesystem::permissions(tunnel_folder, std::filesystem::perms::owner_all);
    write_tunnel("same", "100.100.0.128/25");
    const pid_t second = start_runner("same");
    ASSERT_EQ(wait_until_started("same"), "up " + std::to_string(second)) << log("same");
    const std::string derived = derived_interface_name("same");
    EXPECT_EQ(run_captured({ip, "-n", namespace_a, "link", "show", derived}).exit_code, 0) << log("same");

    stop_tunnel("same");
    EXPECT_EQ(wait_runner(second), 0) << log("same");
    tunnel_folder = first_folder;
    stop_tunnel("same");
    EXPECT_EQ(wait_runner(first), 0) << log("same");
}

// A copy of the program, as an installation that an update can replace.
std::filesystem::path installed_copy(const std::filesystem::path& place, const std::string& from = runner) {
    std::filesystem::copy_file(from, place, std::filesystem::copy_options::overwrite_existing);
    return place;
}

// The test bridge: the program's window side over HTTP on loopback, and its tunnel runner.
const std::string bridge_program = LARKSPAN_BINARY_DIR "/larkspan-test-bridge";

// A bridge started from `program` for the data folder under `data_home`, stopped with the test.
// Given a network namespace, it runs there (with that namespace's own resolver file), and so do
// the runners it starts; `environment` is added to its own.
class RunningBridge {
public:
    // `first`, when given, is a shell command run before the bridge in the mount namespace that
    // `ip netns exec` gives it (a mount only the bridge and its runners see).
    RunningBridge(const std::filesystem::path& program, const std::filesystem::path& data_home,
                  const std::filesystem::path& log, const std::string& space = "",
                  const std::vector<std::string>& environment = {}, const std::string& first = "")
        : log_(log), space_(space) {
        std::filesystem::remove(log);
        std::vector<std::string> command{program.string(), "0"};
        if (!first.empty()) command = {"/bin/sh", "-c", first + " && exec \"$0\" \"$@\"", program.string(), "0"};
        if (!space.empty()) command = lark::testing::in_netns(space, command);
        std::vector<std::string> variables{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "XDG_DATA_HOME=" + data_home.string(),
                                           "HOME=" + data_home.string()};
        variables.insert(variables.end(), environment.begin(), environment.end());
        pid_ = lark::testing::start_logged(command, variables, log);
        const std::string prefix = "listening on http://127.0.0.1:";
        for (int round = 0; round < 300 && pid_ > 0 && port_ == 0; ++round) {
            const std::string printed = lark::testing::read_bytes(log);
            if (const std::size_t at = printed.find(prefix);
                at != std::string::npos && printed.find('/', at + prefix.size()) != std::string::npos)
                port_ = static_cast<std::uint16_t>(std::stoi(printed.substr(at + prefix.size())));
            else std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    RunningBridge(const RunningBridge&) = delete;
    RunningBridge& operator=(const RunningBridge&) = delete;
    ~RunningBridge() {
        if (pid_ > 0) lark::testing::stop_program(pid_);
    }

    bool ready() const { return port_ != 0; }
    pid_t pid() const { return pid_; }
    std::string log() const { return lark::testing::read_bytes(log_); }

    // POST /ipc/<command>: the status code and the body.
    std::pair<int, std::string> command(const std::string& name, const std::string& arguments) const {
        std::optional<lark::testing::InNamespace> inside;
        if (!space_.empty()) inside.emplace(space_);
        const UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {0, ""};
        const std::string request = "POST /ipc/" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                    std::to_string(arguments.size()) + "\r\nConnection: close\r\n\r\n" + arguments;
        if (::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return {0, ""};
        std::string response;
        char buffer[4096];
        for (ssize_t got; (got = ::recv(socket.get(), buffer, sizeof buffer, 0)) > 0;)
            response.append(buffer, static_cast<std::size_t>(got));
        const std::size_t body = response.find("\r\n\r\n");
        if (!response.starts_with("HTTP/1.1 ") || body == std::string::npos) return {0, response};
        return {std::stoi(response.substr(9, 3)), response.substr(body + 4)};
    }

    nlohmann::json reply(const std::string& name, const std::string& arguments = "{}") const {
        const auto [status, body] = command(name, arguments);
        EXPECT_EQ(status, 200) << name << ": " << body;
        return status == 200 ? nlohmann::json::parse(body, nullptr, false) : nlohmann::json();
    }

    // Turns a tunnel on or off as the page does: the change, then its job polled to its end.
    // The job's error, or empty when it succeeded.
    std::string change(const std::string& name, bool on) const {
        const auto [status, body] = command("vpn_set", nlohmann::json{{"name", name}, {"on", on}}.dump());
        if (status != 200) return "vpn_set: " + body;
        return job_outcome();
    }

    // The job polled to its end, as the page does: its error, or empty when it succeeded.
    std::string job_outcome() const {
        nlohmann::json job;
        for (int round = 0; round < 1200; ++round) {
            job = reply("vpn_job");
            if (!job.value("running", true)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (job.value("running", true)) return "the job did not end";
        return job["error"].is_string() ? job["error"].get<std::string>() : "";
    }

    bool active(const std::string& name) const {
        const nlohmann::json status = reply("vpn_status");
        for (const auto& tunnel : status["tunnels"])
            if (tunnel["name"] == name) return tunnel["active"].get<bool>();
        return false;
    }

private:
    std::filesystem::path log_;
    std::string space_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

// The program file replaced under a running tunnel, as an update does, and the window side
// started again from the new file: the tunnel still shows active, a second runner from another
// copy leaves it and its files alone, and Deactivate stops it with its kill switch.
TEST_F(RunnerEndToEnd, ATunnelStaysInTheUsersHandsAfterTheProgramIsReplaced) {
    if (::access(nft, X_OK) != 0) GTEST_SKIP() << nft << " is not installed";
    if (::access(bridge_program.c_str(), X_OK) != 0) GTEST_SKIP() << bridge_program << " is not built";
    start_wireguard_go();
    const std::filesystem::path data_home = folder.path() / "data";
    const auto data_folder = app_data_folder_for(data_home.string(), std::nullopt);
    ASSERT_TRUE(data_folder) << data_folder.error();
    tunnel_folder = *data_folder / "vpn";
    std::filesystem::create_directories(tunnel_folder);
    for (std::filesystem::path place = tunnel_folder; place != folder.path(); place = place.parent_path())
        std::filesystem::permissions(place, std::filesystem::perms::owner_all);
    write_tunnel("upd", "100.100.0.0/24");
    lark::testing::write_bytes(tunnel_folder / "upd.options", "{\"killswitch\":true}\n");
    const std::filesystem::path program = installed_copy(folder.path() / "larkspan", bridge_program);
    std::optional<RunningBridge> bridge;
    bridge.emplace(program, data_home, folder.path() / "bridge-before.out");
    ASSERT_TRUE(bridge->ready()) << bridge->log();
    const pid_t pid = start_runner("upd", program);
    const std::string up = wait_until_started("upd");
    ASSERT_EQ(up, "up " + std::to_string(pid)) << log("upd");
    const std::string table = kill_switch_table_name(static_cast<std::uint32_t>(pid));
    const auto tables = [this] { return run_captured(in(namespace_a, {nft, "list", "tables"})).output; };
    ASSERT_NE(tables().find(table), std::string::npos);

    // The update: the new program file is moved over the old one, as package managers do, and the
    // window side is started again from it.
    std::filesystem::rename(installed_copy(folder.path() / "larkspan.new", bridge_program), program);
    const auto image = process_image_path(pid);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->string().ends_with(" (deleted)")) << *image;
    bridge.reset();
    bridge.emplace(program, data_home, folder.path() / "bridge-after.out");
    ASSERT_TRUE(bridge->ready()) << bridge->log();

    const nlohmann::json status = bridge->reply("vpn_status");
    ASSERT_EQ(status["tunnels"].size(), 1u) << status.dump();
    EXPECT_EQ(status["tunnels"][0]["name"], "upd") << status.dump();
    EXPECT_TRUE(status["tunnels"][0]["active"].get<bool>()) << status.dump();

    // A second runner, from another copy of the program, leaves the tunnel and its files alone.
    ASSERT_NO_FATAL_FAILURE(expect_second_runner_touches_nothing(
        "upd", up, [&] { return start_runner("upd", installed_copy(folder.path() / "other-copy")); }));
    EXPECT_TRUE(pings(namespace_a, "100.100.0.2")) << log("upd");

    // Deactivate, as the page does it: the runner stops and takes its kill switch along.
    bridge->reply("vpn_set", R"({"name":"upd","on":false})");
    nlohmann::json job;
    for (int round = 0; round < 300; ++round) {
        job = bridge->reply("vpn_job");
        if (!job.value("running", true)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_FALSE(job.value("running", true)) << job.dump();
    EXPECT_TRUE(!job.contains("error") || job["error"].is_null() || job["error"] == "") << job.dump();
    EXPECT_EQ(wait_runner(pid), 0) << log("upd");
    EXPECT_FALSE(bridge->reply("vpn_status")["tunnels"][0]["active"].get<bool>());
    EXPECT_EQ(tables().find(table), std::string::npos) << tables();
    EXPECT_TRUE(log("upd").ends_with("stop requested\n")) << log("upd");
}

TEST_F(RunnerEndToEnd, KillSwitchLetsOnlyTheTunnelAndLocalRangesThrough) {
    if (::access(nft, X_OK) != 0) GTEST_SKIP() << nft << " is not installed";
    start_wireguard_go();
    // A local network (10.0.0.0/8 is one of the kill switch's local ranges) on a second veth, and a
    // route from A to B's 198.19.0.9 outside the tunnel, which the kill switch must refuse.
    const std::string id = std::to_string(::getpid());
    ASSERT_TRUE(run_ip({"link", "add", "lkla" + id, "netns", namespace_a, "type", "veth", "peer", "name", "lklb" + id,
                        "netns", namespace_b}));
    ASSERT_TRUE(run_ip({"-n", namespace_a, "addr", "add", "10.231.0.1/24", "dev", "lkla" + id}));
    ASSERT_TRUE(run_ip({"-n", namespace_b, "addr", "add", "10.231.0.2/24", "dev", "lklb" + id}));
    ASSERT_TRUE(run_ip({"-n", namespace_a, "link", "set", "lkla" + id, "up"}));
    ASSERT_TRUE(run_ip({"-n", namespace_b, "link", "set", "lklb" + id, "up"}));
    ASSERT_TRUE(run_ip({"-n", namespace_a, "route", "add", "198.19.0.9/32", "via", "198.18.0.2"}));
    ASSERT_TRUE(pings(namespace_a, "198.19.0.9"));
    write_tunnel("ks", "100.100.0.0/24");
    lark::testing::write_bytes(tunnel_folder / "ks.options", "{\"killswitch\":true}\n");
    const auto tables = [this] { return run_captured(in(namespace_a, {nft, "list", "tables"})).output; };

    pid_t pid = start_runner("ks");
    ASSERT_EQ(wait_until_started("ks"), "up " + std::to_string(pid)) << log("ks");
    const std::string table = kill_switch_table_name(static_cast<std::uint32_t>(pid));
    EXPECT_NE(tables().find(table), std::string::npos) << tables();
    EXPECT_NE(log("ks").find("network configured\nkill switch on: traffic outside the tunnel is blocked\ntunnel up\n"),
              std::string::npos)
        << log("ks");
    EXPECT_TRUE(pings(namespace_a, "100.100.0.2")) << log("ks");
    EXPECT_TRUE(pings(namespace_a, "10.231.0.2"));
    EXPECT_FALSE(pings(namespace_a, "198.19.0.9"));

    // Without its adapter the runner keeps running, and blocking, until the stop file comes.
    ASSERT_TRUE(run_ip({"-n", namespace_a, "link", "del", "ks"}));
    const std::string lost =
        "adapter closed unexpectedly; the kill switch keeps traffic blocked until you press Deactivate\n";
    for (int round = 0; round < 100 && log("ks").find(lost) == std::string::npos; ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string lines = log("ks");
    EXPECT_NE(lines.find(lost), std::string::npos) << lines;
    EXPECT_EQ(lines.find(lost), lines.rfind(lost)) << lines;
    EXPECT_TRUE(process_lives(pid));
    EXPECT_FALSE(pings(namespace_a, "198.19.0.9"));
    stop_tunnel("ks");
    EXPECT_EQ(wait_runner(pid), 0) << log("ks");
    EXPECT_EQ(tables().find(table), std::string::npos) << tables();
    EXPECT_TRUE(pings(namespace_a, "198.19.0.9"));

    // A runner killed outright takes its table with it.
    pid = start_runner("ks");
    ASSERT_EQ(wait_until_started("ks"), "up " + std::to_string(pid)) << log("ks");
    const std::string second_table = kill_switch_table_name(static_cast<std::uint32_t>(pid));
    EXPECT_NE(tables().find(second_table), std::string::npos) << tables();
    EXPECT_FALSE(pings(namespace_a, "198.19.0.9"));
    ::kill(pid, SIGKILL);
    wait_runner(pid);
    EXPECT_EQ(tables().find(second_table), std::string::npos) << tables();
    EXPECT_TRUE(pings(namespace_a, "198.19.0.9"));
}

// The window side (the test bridge) and its runners inside namespace A, with A's own resolver
// file: tunnels turned on and off as the page does it.
class RunnerEndToEndThroughTheApp : public RunnerEndToEnd {
protected:
    void SetUp() override {
        RunnerEndToEnd::SetUp();
        if (IsSkipped()) return;
        if (::access(bridge_program.c_str(), X_OK) != 0) GTEST_SKIP() << bridge_program << " is not built";
        resolver = namespace_resolver_file();
        lark::testing::write_bytes(resolver, lan_resolver);
    }

    void TearDown() override {
        bridge.reset();
        end_runners_under_the_test_folder();
        RunnerEndToEnd::TearDown();
    }

    // The data folder under `data_home`, made as the program makes it (only its parents may
    // exist already): the tunnel folder is its "vpn".
    void use_data_folder(const std::filesystem::path& home) {
        data_home = home;
        const auto data_folder = app_data_folder_for(data_home.string(), std::nullopt);
        ASSERT_TRUE(data_folder) << data_folder.error();
        tunnel_folder = *data_folder / "vpn";
        std::filesystem::create_directories(tunnel_folder);
        for (std::filesystem::path place = tunnel_folder; place != data_home; place = place.parent_path())
            std::filesystem::permissions(place, std::filesystem::perms::owner_all);
    }

    void start_bridge(const std::vector<std::string>& environment = {}, const std::string& first = "") {
        bridge.emplace(bridge_program, data_home, folder.path() / "bridge.out", namespace_a, environment, first);
        ASSERT_TRUE(bridge->ready()) << bridge->log();
    }

    // The process id of the state file's "up" line, read through the folder the test holds.
    pid_t runner_pid(const std::string& name) const {
        const std::string line = state(name);
        return line.starts_with("up ") ? static_cast<pid_t>(std::atoi(line.c_str() + 3)) : -1;
    }

    // A tunnel with DNS brought up through the bridge: its runner is up and the resolver file
    // names the tunnel's server.
    void bring_up_dns_tunnel() {
        start_wireguard_go();
        use_data_folder(folder.path() / "data");
        write_tunnel("dns", "100.100.0.0/24", "DNS = 100.100.0.2\n");
        start_bridge();
        ASSERT_EQ(bridge->change("dns", true), "") << bridge->log();
        ASSERT_GT(runner_pid("dns"), 0);
        ASSERT_NE(lark::testing::read_bytes(resolver), lan_resolver);
    }

    // Runners the bridge started are not this process's children: each one whose command line
    // names a folder of this test is stopped (SIGTERM, its orderly stop), or killed after 10 s.
    void end_runners_under_the_test_folder() const {
        const std::vector<pid_t> found = runners_under(folder.path());
        for (const pid_t pid : found) ::kill(pid, SIGTERM);
        for (const pid_t pid : found) {
            for (int round = 0; round < 100 && process_is_running(pid); ++round)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (process_is_running(pid)) ::kill(pid, SIGKILL);
        }
    }

    static std::vector<pid_t> runners_under(const std::filesystem::path& place) {
        std::vector<pid_t> found;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string line = lark::testing::read_bytes(entry.path() / "cmdline");
            if (line.find(std::string("--vpn-run") + '\0' + place.string()) != std::string::npos)
                found.push_back(static_cast<pid_t>(std::stoi(name)));
        }
        return found;
    }

    const std::string lan_resolver = "nameserver 198.18.0.2\n";
    std::filesystem::path resolver;
    std::filesystem::path data_home;
    std::optional<RunningBridge> bridge;
};

// A runner killed outright leaves the resolver file naming the tunnel's server (reachable only
// through the tunnel), the record of the way back and its policy rules. The status read the page
// polls, which shows the tunnel off, gives all of them back with no change asked for; Deactivate
// then finds nothing left.
TEST_F(RunnerEndToEndThroughTheApp, AStatusReadAfterAKillGivesBackWhatTheRunnerLeft) {
    ASSERT_NO_FATAL_FAILURE(bring_up_dns_tunnel());
    const pid_t pid = runner_pid("dns");
    ASSERT_NE(leftovers_in_a({"dns"}), "");

    ::kill(pid, SIGKILL);
    ASSERT_TRUE(lark::testing::wait_until([&] { return !bridge->active("dns"); }));
    // The read that first saw the lock free may have begun while the runner was still ending.
    EXPECT_FALSE(bridge->active("dns"));
    EXPECT_EQ(lark::testing::read_bytes(resolver), lan_resolver);
    EXPECT_FALSE(entry_exists(tunnel_folder / "dns.resolv"));
    EXPECT_FALSE(entry_exists(tunnel_folder / "dns.state"));
    EXPECT_EQ(leftovers_in_a({"dns"}), "");
    EXPECT_EQ(bridge->change("dns", false), "");
    EXPECT_EQ(lark::testing::read_bytes(resolver), lan_resolver);
}

// Deactivate, and the runner killed at once while the job waits for it to stop: the job gives
// back what the runner left before it answers, with no status read in between.
TEST_F(RunnerEndToEndThroughTheApp, ARunnerKilledWhileDeactivateWaitsLeavesNothingBehind) {
    ASSERT_NO_FATAL_FAILURE(bring_up_dns_tunnel());
    const pid_t pid = runner_pid("dns");

    const auto [status, body] = bridge->command("vpn_set", R"({"name":"dns","on":false})");
    ASSERT_EQ(status, 200) << body;
    ::kill(pid, SIGKILL);
    EXPECT_EQ(bridge->job_outcome(), "");
    EXPECT_EQ(lark::testing::read_bytes(resolver), lan_resolver);
    EXPECT_FALSE(entry_exists(tunnel_folder / "dns.resolv"));
    EXPECT_FALSE(entry_exists(tunnel_folder / "dns.state"));
    EXPECT_FALSE(entry_exists(tunnel_folder / "dns.stop"));
    EXPECT_EQ(leftovers_in_a({"dns"}), "");
}

// A runner killed during its set-up (here while it waits the five seconds of its handshake probe
// for a server whose packets B drops unanswered) ends Activate as soon as it has gone, and the
// answer points to the log that start wrote. One that ends before it writes anything (its lock
// file is a link, which it refuses) is told apart by the log: the earlier run's does not count.
TEST_F(RunnerEndToEndThroughTheApp, ARunnerThatEndsDuringItsSetUpEndsActivateAtOnce) {
    for (const std::vector<std::string>& step :
         {std::vector<std::string>{"add", "table", "inet", "lkprobe"},
          {"add", "chain", "inet", "lkprobe", "input", "{", "type", "filter", "hook", "input", "priority", "0", ";",
           "}"},
          {"add", "rule", "inet", "lkprobe", "input", "udp", "dport", "51820", "drop"}}) {
        std::vector<std::string> command{nft};
        command.insert(command.end(), step.begin(), step.end());
        const ProgramRun added = run_captured(in(namespace_b, command));
        ASSERT_EQ(added.exit_code, 0) << added.output;
    }
    use_data_folder(folder.path() / "data");
    write_tunnel("probe", "100.100.0.0/24");
    write_tunnel("linked", "100.100.0.0/24");
    lark::testing::write_bytes(tunnel_folder / "linked.log", "an earlier run\n");
    std::filesystem::create_symlink(folder.path() / "elsewhere", tunnel_folder / "linked.lock");
    start_bridge();
    EXPECT_EQ(bridge->change("linked", true), runner_ended_without_log_text);
    EXPECT_EQ(lark::testing::read_bytes(tunnel_folder / "linked.log"), "an earlier run\n");

    const auto [status, body] = bridge->command("vpn_set", R"({"name":"probe","on":true})");
    ASSERT_EQ(status, 200) << body;
    std::string starting;
    ASSERT_TRUE(lark::testing::wait_until([&] {
        starting = state("probe");
        return starting.starts_with("starting ");
    }));
    ::kill(std::atoi(starting.c_str() + 9), SIGKILL);
    EXPECT_EQ(bridge->job_outcome(), runner_ended_text_with_log);
    EXPECT_FALSE(bridge->active("probe"));
    EXPECT_FALSE(entry_exists(tunnel_folder / "probe.state"));
}

// The tunnel folder on a disk that fills while the tunnel runs (a small tmpfs that only the
// window side and its runners see). Deactivate stops the tunnel and says so; Activate on the full
// disk fails and leaves nothing up: no adapter, rule or DNS change, rather than a tunnel whose DNS
// goes outside it (its record of the way back cannot be written).
TEST_F(RunnerEndToEndThroughTheApp, OnAFullDiskDeactivateStopsAndActivateLeavesNothingUp) {
    start_wireguard_go();
    use_data_folder(folder.path() / "data");
    start_bridge({}, "mount -t tmpfs -o size=1m,mode=0700 larkspan-test '" + tunnel_folder.string() + "'");
    // The folder as the window side sees it, with the tmpfs on it.
    tunnel_folder = "/proc/" + std::to_string(bridge->pid()) + "/root" + tunnel_folder.string();
    write_tunnel("dns", "100.100.0.0/24", "DNS = 100.100.0.2\n");
    ASSERT_EQ(bridge->change("dns", true), "") << bridge->log();
    ASSERT_NE(lark::testing::read_bytes(resolver), lan_resolver);

    ASSERT_TRUE(lark::testing::fill_disk(tunnel_folder));
    EXPECT_EQ(bridge->change("dns", false), "");
    EXPECT_FALSE(bridge->active("dns"));
    EXPECT_EQ(lark::testing::read_bytes(resolver), lan_resolver);
    EXPECT_EQ(leftovers_in_a({"dns"}), "");

    // What the stop freed is taken again, and the old log goes (a start replaces it, freeing its
    // space): the runner cannot write a byte.
    std::filesystem::remove(tunnel_folder / "dns.log");
    ASSERT_TRUE(lark::testing::fill_disk(tunnel_folder));
    EXPECT_EQ(bridge->change("dns", true), runner_ended_disk_full_text);
    EXPECT_FALSE(bridge->active("dns"));
    EXPECT_EQ(lark::testing::read_bytes(resolver), lan_resolver);
    EXPECT_EQ(leftovers_in_a({"dns"}), "");
    EXPECT_NE(run_captured({ip, "-n", namespace_a, "link", "show", "dns"}).exit_code, 0);
}

// After a runner's unclean end its state file still says "up <pid>". A process of another local
// user on that id with the runner's command line does not make the tunnel read Active, and
// Activate starts a runner that carries the traffic.
TEST_F(RunnerEndToEndThroughTheApp, AProcessOfAnotherUserOnTheRecordedIdIsNotTheRunner) {
    start_wireguard_go();
    use_data_folder(folder.path() / "data");
    write_tunnel("home", "100.100.0.0/24");
    const lark::testing::Impostor impostor(LARKSPAN_STAND_IN_RUNNER, tunnel_folder, "home");
    ASSERT_TRUE(impostor.started()) << impostor.failure();
    ASSERT_TRUE(lark::testing::wait_until(
        [&] { return lark::testing::carries_runner_command_line(impostor.pid(), tunnel_folder); }));
    lark::testing::write_bytes(tunnel_folder / "home.state", "up " + std::to_string(impostor.pid()));
    start_bridge();
    EXPECT_FALSE(bridge->active("home"));

    ASSERT_EQ(bridge->change("home", true), "") << bridge->log();
    const pid_t pid = runner_pid("home");
    EXPECT_GT(pid, 0);
    EXPECT_NE(pid, impostor.pid());
    EXPECT_TRUE(bridge->active("home"));
    EXPECT_TRUE(pings_once(namespace_a, "100.100.0.2")) << log("home");
    EXPECT_EQ(bridge->change("home", false), "");
    EXPECT_FALSE(bridge->active("home"));
}

// Root started through sudo by another user, its data folder in a folder of that user (as with
// sudo -E). While tunnels start and stop, the user swaps the data folder for one of theirs over
// and over, with a tunnel file of the same name and a resolver record of their own in it. No
// runner ever holds the user's folder, and the resolver file never takes the record's text.
TEST_F(RunnerEndToEndThroughTheApp, ADataFolderSwappedWhileTunnelsStartNeverReachesTheRunner) {
    start_wireguard_go();
    const std::filesystem::path users = folder.path() / "user";
    std::filesystem::create_directory(users);
    give_to_other_user(users);
    std::filesystem::permissions(folder.path(),
                                 std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
    use_data_folder(users);
    write_tunnel("swap", "100.100.0.0/24");
    const std::filesystem::path data = tunnel_folder.parent_path();
    const std::filesystem::path users_data = users / "evil";
    std::filesystem::create_directories(users_data / "vpn");
    std::filesystem::copy_file(tunnel_folder / "swap.conf", users_data / "vpn" / "swap.conf");
    lark::testing::write_bytes(users_data / "vpn" / "other.resolv",
                               forged_resolver_record(resolver, "nameserver 6.6.6.6\n"));
    give_to_other_user(users_data);
    std::filesystem::permissions(users_data / "vpn", std::filesystem::perms::owner_all);
    const auto users_before = folder_snapshot(users_data / "vpn");
    struct stat users_vpn {};
    ASSERT_EQ(::stat((users_data / "vpn").c_str(), &users_vpn), 0);
    // The test reads the app's tunnel folder through a descriptor of its own: the path swings.
    const UniqueFd app_vpn(::open(tunnel_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(app_vpn);
    start_bridge({"SUDO_UID=" + std::to_string(other_user)});

    // The user's side: exchange the two folders, and back, until told to end (after a whole
    // round). Each exchange is atomic, so the path always names one of the two.
    const std::filesystem::path enough = folder.path() / "enough";
    std::fflush(nullptr);
    const pid_t swapper = ::fork();
    if (swapper == 0) {
        if (!lark::testing::become_user(other_user)) ::_exit(1);
        struct stat seen {};
        while (::stat(enough.c_str(), &seen) != 0) {
            for (int exchange = 0; exchange < 2; ++exchange)
                if (::renameat2(AT_FDCWD, data.c_str(), AT_FDCWD, users_data.c_str(), RENAME_EXCHANGE) != 0) ::_exit(2);
        }
        ::_exit(0);
    }
    ASSERT_GT(swapper, 0);

    // Whether a live runner holds a folder other than the app's: any of its descriptors that is
    // the user's folder.
    const auto holds_users_folder = [&](pid_t pid) {
        const std::filesystem::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(descriptors, ignored)) {
            struct stat info {};
            if (::stat(entry.path().c_str(), &info) == 0 && info.st_dev == users_vpn.st_dev &&
                info.st_ino == users_vpn.st_ino)
                return true;
        }
        return false;
    };
    const auto app_state = [&] {
        const UniqueFd file(::openat(app_vpn.get(), "swap.state", O_RDONLY | O_CLOEXEC));
        char text[64] = {};
        return file ? std::string(text, static_cast<std::size_t>(std::max<ssize_t>(0, ::read(file.get(), text, 63))))
                    : std::string();
    };
    // A change the window accepts: while the data folder is swapped out it refuses, and says so.
    const auto accepted_change = [&](bool on) {
        for (int attempt = 0; attempt < 2000; ++attempt) {
            const auto [status, body] = bridge->command("vpn_set", nlohmann::json{{"name", "swap"}, {"on", on}}.dump());
            if (status == 200 && body == "null") return true;
            EXPECT_NE(body.find("it was moved or replaced while Larkspan was running"), std::string::npos) << body;
        }
        return false;
    };
    const auto job_error = [&] {
        for (int round = 0; round < 1200; ++round) {
            const nlohmann::json job = bridge->reply("vpn_job");
            if (!job.value("running", true)) return job["error"].is_string() ? job["error"].get<std::string>() : "";
            // A runner that went astray leaves the app's job waiting: look for it meanwhile.
            for (const pid_t pid : runners_under(folder.path()))
                if (holds_users_folder(pid)) return std::string("a runner holds the user's folder");
            if (lark::testing::read_bytes(resolver) != lan_resolver) return std::string("the resolver file changed");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::string("the job did not end");
    };

    for (int start = 1; start <= 10; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        ASSERT_TRUE(accepted_change(true));
        ASSERT_EQ(job_error(), "");
        const std::string up = app_state();
        ASSERT_TRUE(up.starts_with("up ")) << up;
        const pid_t pid = static_cast<pid_t>(std::atoi(up.c_str() + 3));
        EXPECT_FALSE(holds_users_folder(pid));
        ASSERT_TRUE(accepted_change(false));
        ASSERT_EQ(job_error(), "");
    }
    lark::testing::write_bytes(enough, "");
    EXPECT_EQ(lark::testing::wait_for_program(swapper), 0);
    EXPECT_EQ(lark::testing::read_bytes(resolver), lan_resolver);
    EXPECT_EQ(folder_snapshot(users_data / "vpn"), users_before);
}

// The README's capability install, as written: the program owned by root and a group of its own
// with mode 0750 and `setcap cap_net_raw,cap_net_admin+eip`, started by a member of that group who
// is not root. The test's user is nobody, its group a number no group of the machine has.
class RunnerUnderTheCapabilityInstall : public RunnerEndToEnd {
protected:
    static constexpr char setcap[] = "/usr/sbin/setcap";
    static constexpr char setpriv[] = "/usr/bin/setpriv";

    void SetUp() override {
        RunnerEndToEnd::SetUp();
        if (IsSkipped()) return;
        for (const char* program : {setcap, setpriv, nft})
            if (::access(program, X_OK) != 0) GTEST_SKIP() << program << " is not installed";
        struct statvfs mount {};
        ASSERT_EQ(::statvfs(folder.path().c_str(), &mount), 0);
        if (mount.f_flag & ST_NOSUID)
            GTEST_SKIP() << folder.path() << " is mounted nosuid: file capabilities are ignored there";
        group = 60'000;
        while (::getgrgid(group) != nullptr) ++group;
        // The program folder may be passed by everyone; the program itself only by the group.
        std::filesystem::permissions(folder.path(),
                                     std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
        installed = folder.path() / "larkspan";
        std::filesystem::copy_file(runner, installed);
        ASSERT_EQ(::chown(installed.c_str(), 0, group), 0);
        ASSERT_EQ(::chmod(installed.c_str(), 0750), 0);
        const ProgramRun capabilities = run_captured({setcap, "cap_net_raw,cap_net_admin+eip", installed.string()});
        ASSERT_EQ(capabilities.exit_code, 0) << capabilities.output;
        // The TUN device as Debian's udev leaves it, open to every user (CAP_NET_ADMIN decides what
        // they may make of it); some containers make it root's alone. A node of the test's then
        // stands in for it in the runner's own mount namespace, which `ip netns exec` gives it.
        struct stat device {};
        ASSERT_EQ(::stat("/dev/net/tun", &device), 0);
        if ((device.st_mode & 0666) != 0666) {
            tun_node = folder.path() / "tun";
            ASSERT_EQ(::mknod(tun_node.c_str(), S_IFCHR | 0600, device.st_rdev), 0);
            ASSERT_EQ(::chmod(tun_node.c_str(), 0666), 0);
        }
    }

    // The runner as nobody, a member of the group, in namespace A; the tunnel folder is theirs.
    pid_t start_installed_runner(const std::string& name) {
        EXPECT_EQ(::chown(tunnel_folder.c_str(), other_user, other_user), 0);
        for (const auto& entry : std::filesystem::directory_iterator(tunnel_folder))
            EXPECT_EQ(::lchown(entry.path().c_str(), other_user, other_user), 0);
        const std::string user = std::to_string(other_user);
        std::vector<std::string> command{
            setpriv, "--reuid=" + user,  "--regid=" + user, "--groups=" + std::to_string(group),
            "--",    installed.string(), "--vpn-run",       tunnel_folder.string(),
            name};
        if (!tun_node.empty())
            command.insert(
                command.begin(),
                {"/bin/sh", "-c", "mount --bind '" + tun_node.string() + "' /dev/net/tun && exec \"$0\" \"$@\""});
        const pid_t pid = lark::testing::start_logged(in(namespace_a, command), lark::testing::plain_environment,
                                                      folder.path() / (name + ".out"));
        runners.push_back(pid);
        return pid;
    }

    gid_t group = 0;
    std::filesystem::path installed;
    std::filesystem::path tun_node;  // empty: the system's device serves
};

// Addresses, routes and rules of both families and the kill switch are set by a runner that holds
// only the two capabilities (they were once refused to its `ip` children, which an exec left
// without them), and traffic crosses the tunnel both ways. DNS is left as it was: only root may
// change the resolver file, and the log says so.
TEST_F(RunnerUnderTheCapabilityInstall, BringsATunnelOfBothFamiliesWithTheKillSwitchUp) {
    start_wireguard_go("100.100.0.1/32,fd00:100::1/128");
    ASSERT_TRUE(run_ip({"-n", namespace_b, "addr", "add", "fd00:100::2/128", "dev", interface, "nodad"}));
    ASSERT_TRUE(run_ip({"-n", namespace_b, "route", "add", "fd00:100::1/128", "dev", interface}));
    const std::filesystem::path resolver = namespace_resolver_file();
    const std::string lan_resolver = "nameserver 198.18.0.2\n";
    lark::testing::write_bytes(resolver, lan_resolver);
    write_tunnel("cap", "100.100.0.0/24, fd00:100::/64", "Address = fd00:100::1/128\nDNS = 100.100.0.2\n");
    lark::testing::write_bytes(tunnel_folder / "cap.options", "{\"killswitch\":true}\n");

    const pid_t pid = start_installed_runner("cap");
    ASSERT_EQ(wait_until_started("cap"), "up " + std::to_string(pid)) << log("cap");
    const std::string status = lark::testing::read_bytes("/proc/" + std::to_string(pid) + "/status");
    EXPECT_NE(status.find("\nUid:\t65534\t65534\t65534\t65534\n"), std::string::npos) << status;
    EXPECT_TRUE(pings_once(namespace_a, "100.100.0.2")) << log("cap");
    EXPECT_TRUE(pings_once(namespace_a, "fd00:100::2")) << log("cap");
    EXPECT_TRUE(pings_once(namespace_b, "100.100.0.1")) << log("cap");
    const std::string table = kill_switch_table_name(static_cast<std::uint32_t>(pid));
    const auto tables = [this] { return run_captured(in(namespace_a, {nft, "list", "tables"})).output; };
    EXPECT_NE(tables().find(table), std::string::npos) << tables();
    const std::string lines = log("cap");
    EXPECT_NE(lines.find("kill switch on: traffic outside the tunnel is blocked\ntunnel up\n"), std::string::npos)
        << lines;
    // Every step but DNS took: the only note is DNS's.
    EXPECT_NE(lines.find("note: DNS could not be set: /etc/resolv.conf may be changed only by root"), std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("note: "), lines.rfind("note: ")) << lines;
    EXPECT_EQ(lark::testing::read_bytes(resolver), lan_resolver);

    stop_tunnel("cap");
    EXPECT_EQ(wait_runner(pid), 0) << log("cap");
    EXPECT_EQ(leftovers_in_a({"cap"}), "");
    EXPECT_EQ(tables().find(table), std::string::npos) << tables();
}

}  // namespace
}  // namespace lark
