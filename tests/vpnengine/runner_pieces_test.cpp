// The runner's pieces that need no network: packet routing, interface names, the Endpoint
// look-up's refusals, the checks before any file is touched and before the first handshake, and
// the wait for the workers.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/provider.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/test_files.h"
#include "platform/linux/tun_device.h"
#include "support/test_app.h"
#include "vpnengine/engine_threads.h"
#include "vpnengine/packet_routing.h"
#include "vpnengine/peer_socket.h"
#include "vpnengine/run_tunnel.h"
#include "vpnengine/runner_folder.h"

namespace lark {
namespace {

IpPrefix prefix(const char* text) { return *parse_address_prefix(text); }
IpAddress address(const char* text) { return *parse_ip_address(text); }

std::vector<std::uint8_t> packet(std::size_t size, std::uint8_t first, std::size_t destination_at,
                                 std::vector<std::uint8_t> destination) {
    std::vector<std::uint8_t> bytes(size, 0);
    if (size > 0) bytes[0] = first;
    for (std::size_t i = 0; i < destination.size() && destination_at + i < size; ++i)
        bytes[destination_at + i] = destination[i];
    return bytes;
}

TEST(PacketRouting, DestinationByVersionAndLength) {
    EXPECT_EQ(packet_destination(packet(20, 0x45, 16, {10, 0, 0, 7})), address("10.0.0.7"));
    EXPECT_FALSE(packet_destination(packet(19, 0x45, 16, {10, 0, 0, 7})));
    std::vector<std::uint8_t> six(16, 0);
    six[0] = 0xfd;
    six[15] = 2;
    EXPECT_EQ(packet_destination(packet(40, 0x60, 24, six)), address("fd00::2"));
    EXPECT_FALSE(packet_destination(packet(39, 0x60, 24, six)));
    EXPECT_FALSE(packet_destination(packet(60, 0x55, 16, {10, 0, 0, 7})));
    EXPECT_FALSE(packet_destination({}));
}

TEST(PacketRouting, LongestPrefixWinsAndTheLaterPeerOnATie) {
    const std::vector<IpPrefix> first = {prefix("10.0.0.0/24"), prefix("10.0.0.9/32")};
    const std::vector<IpPrefix> second = {prefix("10.0.0.0/24"), prefix("0.0.0.0/0")};
    const std::vector<IpPrefix> none;
    const std::vector<PeerRoute> peers = {
        {address("198.51.100.1"), first}, {address("198.51.100.2"), second}, {std::nullopt, none}};
    struct Case {
        const char* destination;
        std::optional<std::size_t> peer;
    };
    for (const Case& c :
         {Case{"10.0.0.9", 0}, Case{"10.0.0.8", 1}, Case{"8.8.8.8", 1}, Case{"198.51.100.1", std::nullopt},
          Case{"198.51.100.2", std::nullopt}, Case{"fd00::1", std::nullopt}})
        EXPECT_EQ(choose_peer(peers, address(c.destination)), c.peer) << c.destination;
    EXPECT_EQ(choose_peer({}, address("10.0.0.1")), std::nullopt);
}

TEST(TunnelInterfaceName, LinuxTakesShortNamesOnly) {
    EXPECT_EQ(linux_interface_name("home"), "home");
    EXPECT_EQ(linux_interface_name("fifteen-chars-x"), "fifteen-chars-x");
    for (const char* refused : {"sixteen-chars-xx", ".", "..", "-dash", ".hidden"}) {
        const std::string derived = linux_interface_name(refused);
        EXPECT_EQ(derived.size(), 15u) << refused;
        EXPECT_TRUE(derived.starts_with("lk-")) << refused;
        EXPECT_EQ(derived, derived_interface_name(refused));
    }
    EXPECT_NE(linux_interface_name("a-very-long-tunnel-name-1"), linux_interface_name("a-very-long-tunnel-name-2"));
}

TEST(EndpointLookup, NumericLookingHostsThatAreNotPlainAddressesAreRefused) {
    for (const char* endpoint : {"010.0.0.1:51820", "10.1:51820", "0x7f.1:51820", "2130706433:51820", "127.1:51820"})
        EXPECT_EQ(resolve_endpoint(endpoint).error().text(),
                  std::string("Could not look up the server address ") + endpoint + ".");
    const auto plain = resolve_endpoint("10.0.0.1:51820");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->address, address("10.0.0.1"));
    EXPECT_EQ(plain->port, 51820);
    const auto six = resolve_endpoint("[fd00::5]:443");
    ASSERT_TRUE(six);
    EXPECT_EQ(six->address, address("fd00::5"));
    EXPECT_EQ(six->port, 443);
}

TEST(RunTunnelChecks, BadNamesAndFoldersEndWithTwoAndWriteNothing) {
    lark::testing::TemporaryFolder folder;
    const auto real = folder.path() / "real";
    std::filesystem::create_directories(real / "vpn");
    std::filesystem::permissions(real / "vpn", std::filesystem::perms::owner_all);
    // A link in a folder that others may change could be swapped under the runner.
    const auto open_to_all = folder.path() / "open";
    std::filesystem::create_directory(open_to_all);
    std::filesystem::permissions(open_to_all, std::filesystem::perms::all);
    std::filesystem::create_directory_symlink(real, open_to_all / "linked");
    std::filesystem::create_directory_symlink(real / "vpn", folder.path() / "vpn-link");
    const auto shared = folder.path() / "shared";
    std::filesystem::create_directory(shared);
    std::filesystem::permissions(shared, std::filesystem::perms::all);
    lark::testing::write_bytes(real / "vpn" / "t.conf", "[Interface]\n");
    struct Case {
        std::filesystem::path folder;
        const char* name;
        std::string why;  // check_runner_folder's text; empty for a folder it accepts
    };
    for (const Case& c : {Case{real / "vpn", "con", ""}, Case{real / "vpn", "a-name-of-thirty-three-characters", ""},
                          Case{open_to_all / "linked" / "vpn", "t",
                               "lies under the symbolic link " + (open_to_all / "linked").string() +
                                   ", which users other than root can change."},
                          Case{folder.path() / "vpn-link", "t", "is a symbolic link."},
                          Case{shared, "t", "can be changed by other users."},
                          Case{real / "missing", "t", "cannot be read: No such file or directory (os error 2)"},
                          Case{real / "vpn" / "t.conf", "t", "is not a folder."}}) {
        EXPECT_EQ(run_tunnel(c.folder.string(), c.name), 2) << c.folder << " " << c.name;
        const Status usable = check_runner_folder(c.folder);
        if (c.why.empty()) EXPECT_TRUE(usable) << c.folder;
        else EXPECT_EQ(usable.error().text(), "The tunnel folder " + c.folder.string() + " " + c.why);
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(real / "vpn"))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"t.conf"});
    EXPECT_TRUE(std::filesystem::is_empty(shared));
}

TEST(RunTunnelChecks, ALinkAboveInAFolderOnlyRootChangesIsAccepted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a folder that only root can change";
    lark::testing::TemporaryFolder folder;  // root's own, 0700
    std::filesystem::create_directories(folder.path() / "real" / "vpn");
    std::filesystem::permissions(folder.path() / "real" / "vpn", std::filesystem::perms::owner_all);
    std::filesystem::create_directory_symlink(folder.path() / "real", folder.path() / "home");
    EXPECT_TRUE(check_runner_folder(folder.path() / "home" / "vpn"));
    // The runner gets past the folder: it reports that the tunnel file is missing.
    EXPECT_EQ(run_tunnel((folder.path() / "home" / "vpn").string(), "t"), 1);
    EXPECT_EQ(lark::testing::read_bytes(folder.path() / "real" / "vpn" / "t.state"),
              "error The tunnel file could not be read.");
}

TEST(RunTunnelChecks, AnUnreadableTunnelEndsWithOneAndItsMessage) {
    lark::testing::TemporaryFolder folder;
    lark::testing::write_bytes(folder.path() / "t.stop", "stop");
    EXPECT_EQ(run_tunnel(folder.path().string(), "t"), 1);
    EXPECT_EQ(lark::testing::read_bytes(folder.path() / "t.state"), "error The tunnel file could not be read.");
    EXPECT_EQ(lark::testing::read_bytes(folder.path() / "t.log"), "error: The tunnel file could not be read.\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "t.stop"));
    EXPECT_EQ(lark::testing::permission_bits(folder.path() / "t.log"), 0600);

    lark::testing::write_bytes(
        folder.path() / "p.conf",
        "[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\nAddress = 10.0.0.2/32\n\n[Peer]\n"
        "PublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\nAllowedIPs = 10.0.0.0/24\n");
    EXPECT_EQ(run_tunnel(folder.path().string(), "p"), 1);
    EXPECT_EQ(lark::testing::read_bytes(folder.path() / "p.state"),
              "error A peer has no Endpoint, so this tunnel cannot connect out.");
}

TEST(RunTunnelChecks, OpenSslWithoutTheTunnelsAlgorithmsEndsTheStartBeforeAnyPeer) {
    // The runner's thread gets an OpenSSL library context of its own as its default, holding the
    // base provider alone (no algorithm at all), as a machine whose configuration loads no default
    // provider would give it.
    OSSL_LIB_CTX* without_algorithms = OSSL_LIB_CTX_new();
    ASSERT_NE(without_algorithms, nullptr);
    OSSL_PROVIDER* base = OSSL_PROVIDER_load(without_algorithms, "base");
    ASSERT_NE(base, nullptr);
    lark::testing::TemporaryFolder folder;
    lark::testing::write_bytes(
        folder.path() / "p.conf",
        "[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\nAddress = 10.0.0.2/32\n\n[Peer]\n"
        "PublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\nAllowedIPs = 10.0.0.0/24\n"
        "Endpoint = 127.0.0.1:9\n");
    int exit_code = -1;
    std::thread([&] {
        OSSL_LIB_CTX_set0_default(without_algorithms);
        exit_code = run_tunnel(folder.path().string(), "p");
    }).join();
    OSSL_PROVIDER_unload(base);
    OSSL_LIB_CTX_free(without_algorithms);

    EXPECT_EQ(exit_code, 1);
    const std::string text =
        "OpenSSL lacks algorithms the tunnel needs (BLAKE2s-256, keyed BLAKE2s, HMAC-BLAKE2s, ChaCha20-Poly1305, "
        "X25519, random number generation). Check that the OpenSSL configuration loads the default provider.";
    EXPECT_EQ(lark::testing::read_bytes(folder.path() / "p.state"), "error " + text);
    EXPECT_EQ(lark::testing::read_bytes(folder.path() / "p.log"), "error: " + text + "\n");
}

TEST(EngineWorkers, FinishedWorkersAreJoinedAndAFaultEndsOnlyItsWorker) {
    std::vector<Worker> workers;
    std::atomic<int> ran{0};
    workers.push_back(start_worker([&ran] { ++ran; }));
    workers.push_back(start_worker([] { throw std::runtime_error("a worker's fault"); }));
    workers.push_back(start_worker([&ran] { ++ran; }));
    EXPECT_EQ(join_workers(workers), 0u);
    EXPECT_EQ(ran.load(), 2);
}

TEST(EngineWorkers, AStuckWorkerIsCountedAndLeftRunning) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    std::vector<Worker> workers;
    workers.push_back(start_worker([release] {
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }));
    EXPECT_EQ(join_workers(workers), 1u);
    release->store(true);
}

TEST(StopFile, ItsExistenceIsTheRequest) {
    lark::testing::TemporaryFolder folder;
    const auto held = open_runner_folder(folder.path());
    ASSERT_TRUE(held) << held.error();
    EXPECT_FALSE(stop_requested(held->fd(), "t"));
    lark::testing::write_bytes(folder.path() / "t.stop", "stop");
    EXPECT_TRUE(stop_requested(held->fd(), "t"));
}

}  // namespace
}  // namespace lark
