// The real executable as tunnel runner ("--vpn-run") against Debian's wireguard-go, inside two
// network namespaces that the test makes: the runner in A, wireguard-go in B, a veth between them.
// Nothing of it runs in the machine's own namespace.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base64.h"
#include "common/test_files.h"
#include "killswitch/kill_switch.h"
#include "support/netns.h"
#include "support/test_app.h"
#include "wireguard/crypto.h"
#include "wireguard/test_programs.h"

namespace lark {
namespace {

using lark::testing::ProgramRun;
using lark::testing::run_captured;
using lark::testing::run_ip;

constexpr char ip[] = "/usr/sbin/ip";
constexpr char wireguard_go[] = "/usr/bin/wireguard-go";
constexpr char wg[] = "/usr/bin/wg";
constexpr char ping[] = "/usr/bin/ping";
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
        const std::string why = lark::testing::netns_unavailable_reason();
        if (!why.empty()) GTEST_SKIP() << why;
        for (const char* program : {wireguard_go, wg, ping})
            if (::access(program, X_OK) != 0) GTEST_SKIP() << program << " is not installed";
        if (::access(runner.c_str(), X_OK) != 0) GTEST_SKIP() << runner << " is not built";
        namespace_a = namespaces.add("run-ours");
        namespace_b = namespaces.add("run-go");
        ASSERT_FALSE(namespace_a.empty() || namespace_b.empty());
        const std::string id = std::to_string(::getpid());
        ASSERT_TRUE(run_ip({"link", "add", "lkra" + id, "netns", namespace_a, "type", "veth", "peer", "name",
                            "lkrb" + id, "netns", namespace_b}));
        ASSERT_TRUE(run_ip({"-n", namespace_a, "addr", "add", "198.18.0.1/24", "dev", "lkra" + id}));
        ASSERT_TRUE(run_ip({"-n", namespace_b, "addr", "add", "198.18.0.2/24", "dev", "lkrb" + id}));
        ASSERT_TRUE(run_ip({"-n", namespace_a, "link", "set", "lkra" + id, "up"}));
        ASSERT_TRUE(run_ip({"-n", namespace_b, "link", "set", "lkrb" + id, "up"}));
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
        if (wireguard_go_pid > 0) lark::testing::stop_program(wireguard_go_pid);
        std::error_code ignored;
        std::filesystem::remove("/var/run/wireguard/" + interface + ".sock", ignored);
    }

    std::vector<std::string> in(const std::string& name, const std::vector<std::string>& arguments) const {
        std::vector<std::string> result{ip, "netns", "exec", name};
        result.insert(result.end(), arguments.begin(), arguments.end());
        return result;
    }

    // wireguard-go in B on 100.100.0.2/24, port 51820, with our key as its one peer.
    void start_wireguard_go() {
        const std::vector<std::string> environment = {
            "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD=1", "LOG_LEVEL=error"};
        wireguard_go_pid = lark::testing::start_logged(in(namespace_b, {wireguard_go, "-f", interface}), environment,
                                                       folder.path() / "wireguard-go.log");
        ASSERT_GT(wireguard_go_pid, 0);
        bool ready = false;
        for (int attempt = 0; attempt < 100 && !ready; ++attempt) {
            ready = run_captured(in(namespace_b, {wg, "show", interface})).exit_code == 0;
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(ready);
        const auto key_file = folder.path() / "server.key";
        lark::testing::write_bytes(key_file, key_text(server_private) + "\n");
        const ProgramRun configured = run_captured(
            in(namespace_b, {wg, "set", interface, "private-key", key_file.string(), "listen-port", "51820", "peer",
                             key_text(*wireguard::x25519_public_key(our_private)), "allowed-ips", "100.100.0.1/32"}));
        ASSERT_EQ(configured.exit_code, 0) << configured.output;
        ASSERT_TRUE(run_ip({"-n", namespace_b, "addr", "add", "100.100.0.2/24", "dev", interface}));
        ASSERT_TRUE(run_ip({"-n", namespace_b, "link", "set", interface, "up"}));
    }

    void write_tunnel(const std::string& name, const std::string& allowed_ips,
                      const wireguard::PublicKey& server_public) const {
        const std::string text = "[Interface]\nPrivateKey = " + key_text(our_private) +
                                 "\nAddress = 100.100.0.1/32\n\n[Peer]\nPublicKey = " + key_text(server_public) +
                                 "\nAllowedIPs = " + allowed_ips +
                                 "\nEndpoint = 198.18.0.2:51820\nPersistentKeepalive = 25\n";
        lark::testing::write_bytes(tunnel_folder / (name + ".conf"), text);
    }

    void write_tunnel(const std::string& name, const std::string& allowed_ips) const {
        write_tunnel(name, allowed_ips, *wireguard::x25519_public_key(server_private));
    }

    pid_t start_runner(const std::string& name) {
        const pid_t pid =
            lark::testing::start_logged(in(namespace_a, {runner, "--vpn-run", tunnel_folder.string(), name}),
                                        lark::testing::plain_environment, folder.path() / (name + ".out"));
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

    void stop_tunnel(const std::string& name) const {
        lark::testing::write_bytes(tunnel_folder / (name + ".stop"), "stop");
    }

    lark::testing::TemporaryFolder folder;
    lark::testing::TestNamespaces namespaces;
    std::string namespace_a;
    std::string namespace_b;
    std::string interface;
    std::filesystem::path tunnel_folder;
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

// A bulk TCP transfer from wireguard-go's side into the runner's adapter arrives whole and in
// order: the runner hands runs of segments to the adapter as one large segment, which the
// kernel must take as the same bytes.
TEST_F(RunnerEndToEnd, BulkTransferIntoTheAdapterArrivesWhole) {
    start_wireguard_go();
    write_tunnel("t1", "100.100.0.0/24");
    const pid_t pid = start_runner("t1");
    ASSERT_EQ(wait_until_started("t1"), "up " + std::to_string(pid)) << log("t1");
    constexpr std::size_t total = 32 << 20;
    constexpr std::uint16_t port = 5399;
    const pid_t receiver = fork_in_namespace(namespace_a, [] {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        (void)::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        struct sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(0x64640001);  // 100.100.0.1
        if (::bind(listener, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 1) != 0)
            return 4;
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
    ::usleep(300'000);
    const pid_t sender = fork_in_namespace(namespace_b, [] {
        const int connection = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(0x64640001);
        if (::connect(connection, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) return 4;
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
    EXPECT_EQ(exit_code(sender), 0);
    EXPECT_EQ(exit_code(receiver), 0) << "6: a byte differed; 7: fewer bytes arrived";
    // The adapter counts a large segment as one packet: runs were merged.
    const auto link = nlohmann::json::parse(
        run_captured({ip, "-n", namespace_a, "-s", "-j", "link", "show", "t1"}).output, nullptr, false);
    ASSERT_TRUE(link.is_array() && !link.empty()) << link.dump();
    const auto& received = link[0]["stats64"]["rx"];
    EXPECT_GT(received["bytes"].get<double>() / std::max(1.0, received["packets"].get<double>()), 1500.0)
        << received.dump();
    stop_tunnel("t1");
    EXPECT_EQ(wait_runner(pid), 0) << log("t1");
}

TEST_F(RunnerEndToEnd, FullTunnelRoutesEverythingButTheServer) {
    start_wireguard_go();
    write_tunnel("full", "0.0.0.0/0");
    const pid_t pid = start_runner("full");
    ASSERT_EQ(wait_until_started("full"), "up " + std::to_string(pid)) << log("full");
    const std::string routes = routes_in_a();
    std::size_t tunnel_routes = 0;
    for (std::size_t at = routes.find("dev full"); at != std::string::npos; at = routes.find("dev full", at + 1))
        ++tunnel_routes;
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
    struct stat state_before {};
    struct stat log_before {};
    ASSERT_EQ(::stat((tunnel_folder / "twice.state").c_str(), &state_before), 0);
    ASSERT_EQ(::stat((tunnel_folder / "twice.log").c_str(), &log_before), 0);
    const std::string log_text = log("twice");

    const pid_t second = start_runner("twice");
    EXPECT_EQ(wait_runner(second), 2);
    struct stat state_after {};
    struct stat log_after {};
    ASSERT_EQ(::stat((tunnel_folder / "twice.state").c_str(), &state_after), 0);
    ASSERT_EQ(::stat((tunnel_folder / "twice.log").c_str(), &log_after), 0);
    EXPECT_EQ(state_after.st_ino, state_before.st_ino);
    EXPECT_EQ(log_after.st_ino, log_before.st_ino);
    EXPECT_EQ(state("twice"), up);
    EXPECT_TRUE(pings(namespace_a, "100.100.0.2"));
    stop_tunnel("twice");
    EXPECT_EQ(wait_runner(first), 0);
}

bool process_lives(pid_t pid) { return ::kill(pid, 0) == 0; }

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

}  // namespace
}  // namespace lark
