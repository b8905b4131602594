// Our protocol against Debian's wireguard-go configured with `wg`, inside two network namespaces
// that the test makes: wireguard-go in one, our test peer (UDP and hand-made IP packets) in the other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "common/base64.h"
#include "common/test_files.h"
#include "support/netns.h"
#include "support/peer_programs.h"
#include "support/test_app.h"
#include "wireguard/crypto.h"
#include "wireguard/test_bytes.h"
#include "wireguard/test_programs.h"

namespace lark::wireguard {
namespace {

using lark::testing::ProgramRun;
using lark::testing::run_captured;
using lark::testing::run_ip;

using namespace lark::testing::programs;

class WireguardInterop : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = lark::testing::peer_unavailable_reason();
        if (!why.empty()) GTEST_SKIP() << why;
        // Our side in namespace A, wireguard-go in B, a veth pair between them.
        namespace_a = namespaces.add("wg-ours");
        namespace_b = namespaces.add("wg-go");
        ASSERT_FALSE(namespace_a.empty() || namespace_b.empty());
        const std::string id = std::to_string(::getpid());
        ASSERT_TRUE(lark::testing::join_with_veth(namespace_a, "lkva" + id, namespace_b, "lkvb" + id));
        interface = "lkwg" + id;
    }

    std::vector<std::string> in_a(const std::vector<std::string>& arguments) const {
        return lark::testing::in_netns(namespace_a, arguments);
    }

    std::vector<std::string> in_b(const std::vector<std::string>& arguments) const {
        return lark::testing::in_netns(namespace_b, arguments);
    }

    void TearDown() override {
        if (responder_pid > 0) lark::testing::stop_program(responder_pid);
        if (wireguard_go_pid > 0) lark::testing::stop_program(wireguard_go_pid);
        std::error_code ignored;
        std::filesystem::remove("/var/run/wireguard/" + interface + ".sock", ignored);
    }

    // wireguard-go in namespace B on 10.99.0.2/24, port 51820, with our key as its one peer.
    void start_wireguard_go(const PublicKey& our_public, const std::string& our_endpoint,
                            const std::optional<Key32>& preshared = std::nullopt) {
        wireguard_go_pid =
            lark::testing::start_wireguard_go(namespace_b, interface, folder.path() / "wireguard-go.log");
        ASSERT_GT(wireguard_go_pid, 0);
        ASSERT_TRUE(lark::testing::wait_for_wireguard_interface(namespace_b, interface))
            << lark::testing::read_bytes(folder.path() / "wireguard-go.log");

        const auto key_file = folder.path() / "b.key";
        lark::testing::write_bytes(key_file, base64_encode(server_private.span()) + "\n");
        std::vector<std::string> configure = {wg,
                                              "set",
                                              interface,
                                              "private-key",
                                              key_file.string(),
                                              "listen-port",
                                              "51820",
                                              "peer",
                                              base64_encode(our_public),
                                              "allowed-ips",
                                              "10.99.0.1/32"};
        if (preshared) {
            const auto preshared_file = folder.path() / "psk";
            lark::testing::write_bytes(preshared_file, base64_encode(preshared->span()) + "\n");
            configure.push_back("preshared-key");
            configure.push_back(preshared_file.string());
        }
        if (!our_endpoint.empty()) {
            configure.push_back("endpoint");
            configure.push_back(our_endpoint);
        }
        const ProgramRun configured = run_captured(in_b(configure));
        ASSERT_EQ(configured.exit_code, 0) << configured.output;
        ASSERT_TRUE(run_ip({"-n", namespace_b, "addr", "add", "10.99.0.2/24", "dev", interface}));
        ASSERT_TRUE(run_ip({"-n", namespace_b, "link", "set", interface, "up"}));
    }

    std::vector<std::string> test_peer(const std::string& mode, const Key32& own_private, const std::string& local_port,
                                       const std::optional<Key32>& preshared = std::nullopt) {
        std::vector<std::string> arguments{LARKSPAN_WIREGUARD_TEST_PEER,
                                           mode,
                                           lark::testing::hex_text(own_private.span()),
                                           lark::testing::hex_text(*x25519_public_key(server_private)),
                                           "198.18.0.2",
                                           "51820",
                                           local_port,
                                           "10.99.0.1",
                                           "10.99.0.2",
                                           "30"};
        if (preshared) arguments.push_back(lark::testing::hex_text(preshared->span()));
        return in_a(arguments);
    }

    std::string latest_handshake() { return run_captured(in_b({wg, "show", interface, "latest-handshakes"})).output; }

    lark::testing::TemporaryFolder folder;
    lark::testing::TestNamespaces namespaces;
    std::string namespace_a;
    std::string namespace_b;
    std::string interface;
    pid_t wireguard_go_pid = -1;
    pid_t responder_pid = -1;
    Key32 server_private = random_private_key();
};

TEST_F(WireguardInterop, OurInitiatorReachesWireguardGo) {
    const Key32 own = random_private_key();
    start_wireguard_go(*x25519_public_key(own), "");
    const ProgramRun run = run_captured(test_peer("initiate", own, "0"));
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("handshake complete\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("echo reply from 10.99.0.2\n"), std::string::npos) << run.output;
    // wireguard-go saw the handshake complete too: a time stamp other than 0 for our key.
    const std::string handshakes = latest_handshake();
    EXPECT_NE(handshakes.find(base64_encode(*x25519_public_key(own))), std::string::npos) << handshakes;
    EXPECT_EQ(handshakes.find("\t0\n"), std::string::npos) << handshakes;
}

TEST_F(WireguardInterop, PresharedKeysMustAgree) {
    const Key32 own = random_private_key();
    const Key32 preshared = random_private_key();
    start_wireguard_go(*x25519_public_key(own), "", preshared);
    const ProgramRun run = run_captured(test_peer("initiate", own, "0", preshared));
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("echo reply from 10.99.0.2\n"), std::string::npos) << run.output;
}

TEST_F(WireguardInterop, WireguardGoRefusesAnUnknownKey) {
    const Key32 own = random_private_key();
    start_wireguard_go(*x25519_public_key(random_private_key()), "");
    // A short run: without an answer the test peer gives up when its time is over.
    auto arguments = test_peer("initiate", own, "0");
    arguments[arguments.size() - 1] = "6";
    const ProgramRun run = run_captured(arguments);
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_EQ(run.output.find("handshake complete"), std::string::npos) << run.output;
}

TEST_F(WireguardInterop, WireguardGoReachesOurResponder) {
    const Key32 own = random_private_key();
    const auto log = folder.path() / "test-peer.log";
    responder_pid =
        lark::testing::start_logged(test_peer("respond", own, "51900"), lark::testing::plain_environment, log);
    ASSERT_GT(responder_pid, 0);
    start_wireguard_go(*x25519_public_key(own), "198.18.0.1:51900");
    // wireguard-go starts the handshake for the ping and retries it every 5 s until we answer.
    const ProgramRun pinged = run_captured(in_b({ping, "-c", "1", "-w", "25", "10.99.0.1"}));
    const int responder_exit = lark::testing::wait_for_program(std::exchange(responder_pid, -1));
    const std::string output = lark::testing::read_bytes(log);
    EXPECT_EQ(pinged.exit_code, 0) << pinged.output << output;
    EXPECT_EQ(responder_exit, 0) << output;
    EXPECT_NE(output.find("handshake complete\n"), std::string::npos) << output;
    EXPECT_NE(output.find("answered echo request from 10.99.0.2\n"), std::string::npos) << output;
    EXPECT_EQ(latest_handshake().find("\t0\n"), std::string::npos);
}

}  // namespace
}  // namespace lark::wireguard
