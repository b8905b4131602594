// The scan against real hosts, all inside network namespaces this test makes: a scanning host
// with a default route on a veth, and behind a bridge one host with listeners, one that refuses
// every port and one that answers ARP but never TCP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "common/unique_fd.h"
#include "scan/scan_commands.h"
#include "scan/scan_run.h"
#include "support/netns.h"

namespace lark {
namespace {

using testing::InNamespace;
using testing::run_ip;

struct LanHost {
    std::string name;
    std::string address;
    std::string mac;
};

class ScanLan : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = testing::netns_unavailable_reason(); !reason.empty()) GTEST_SKIP() << reason;
        lan_ = namespaces_.add("lan");
        ASSERT_FALSE(lan_.empty());
        ASSERT_TRUE(run_ip({"-n", lan_, "link", "add", "br0", "type", "bridge"}));
        ASSERT_TRUE(run_ip({"-n", lan_, "link", "set", "br0", "up"}));
        scanner_ = attach("scanner", "192.168.77.10", "02:00:00:00:77:10");
        ASSERT_TRUE(run_ip({"-n", scanner_, "route", "add", "default", "via", "192.168.77.1", "dev", "eth0"}));
        // The dropping host holds its address alone, with no route back: it answers ARP, but
        // nothing it would send in answer to TCP (a reply or a reset) can leave it.
        for (const auto& host : hosts_)
            ASSERT_FALSE(attach(host.name, host.address, host.mac, host.name == "dropping" ? "/32" : "/24").empty());

        // The listening host: ports 22 and 80 open (the kernel completes the connections).
        InNamespace inside(namespaces_.names()[2]);
        ASSERT_TRUE(inside.entered());
        for (int port : {22, 80}) listeners_.push_back(listen_on(static_cast<std::uint16_t>(port)));
    }

    std::string attach(const std::string& name, const std::string& address, const std::string& mac,
                       const std::string& prefix = "/24") {
        std::string full = namespaces_.add(name);
        const std::string port = "p-" + name.substr(0, 8);
        if (full.empty() ||
            !run_ip({"-n", lan_, "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns", full}))
            return {};
        run_ip({"-n", lan_, "link", "set", port, "master", "br0", "up"});
        run_ip({"-n", full, "link", "set", "eth0", "address", mac});
        run_ip({"-n", full, "address", "add", address + prefix, "dev", "eth0"});
        run_ip({"-n", full, "link", "set", "eth0", "up"});
        return full;
    }

    static UniqueFd listen_on(std::uint16_t port) {
        UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int yes = 1;
        ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        EXPECT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(socket.get(), 64), 0);
        return socket;
    }

    static Json wait_until_finished(ScanState& state) {
        for (int i = 0; i < 1200; ++i) {
            auto reply = scan_poll(state);
            EXPECT_TRUE(reply) << reply.error();
            if (!reply || !(*reply)["running"].get<bool>()) return reply ? *reply : Json();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "the scan did not finish";
        return Json();
    }

    testing::TestNamespaces namespaces_;
    std::string lan_;
    std::string scanner_;
    const std::vector<LanHost> hosts_{{"open", "192.168.77.20", "02:00:00:00:77:20"},
                                      {"refusing", "192.168.77.21", "02:00:00:00:77:21"},
                                      {"dropping", "192.168.77.22", "02:00:00:00:77:22"}};
    std::vector<UniqueFd> listeners_;
};

TEST_F(ScanLan, FindsTheHostsTheirPortsAndMacsInAddressOrder) {
    InNamespace inside(scanner_);
    ASSERT_TRUE(inside.entered());
    ScanState state;
    auto started = scan_start(state, system_scan_network(), "192.168.77.16/28");
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(*started, "192.168.77.0/24");
    auto again = scan_start(state, system_scan_network(), "");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "A scan is already running.");

    const Json done = wait_until_finished(state);
    EXPECT_EQ(done["total"], 14);
    EXPECT_EQ(done["scanned"], 14);
    EXPECT_EQ(done["hosts"].dump(),
              R"([{"ip":"192.168.77.20","mac":"02:00:00:00:77:20","ports":[{"port":22,"service":"ssh"},)"
              R"({"port":80,"service":"http"}]},)"
              R"({"ip":"192.168.77.21","mac":"02:00:00:00:77:21","ports":[]},)"
              R"({"ip":"192.168.77.22","mac":"02:00:00:00:77:22","ports":[]}])");

    // Finished: a new scan is accepted and the old results are gone.
    auto single = scan_start(state, system_scan_network(), "192.168.77.21");
    ASSERT_TRUE(single) << single.error();
    const Json second = wait_until_finished(state);
    EXPECT_EQ(second["total"], 1);
    ASSERT_EQ(second["hosts"].size(), 1u);
    EXPECT_EQ(second["hosts"][0]["ip"], "192.168.77.21");
    state.stop();
}

// A scan is cut short by scan_cancel, or by the stop of the coordinator's thread (its stop token,
// as JobThread::stop() asks every job to end): the probes stop taking hosts, and the coordinator
// still merges the ARP table and finishes.
TEST_F(ScanLan, ACancelledScanStillReportsTheDevicesTheArpTableKnows) {
    InNamespace inside(scanner_);
    ASSERT_TRUE(inside.entered());
    ScanState state;
    ASSERT_TRUE(scan_start(state, system_scan_network(), "192.168.77.16/29"));
    const Json first = wait_until_finished(state);  // teaches the ARP table the three hosts
    ASSERT_EQ(first["hosts"].size(), 3u);

    const std::pair<const char*, std::function<Json()>> cuts[] = {
        {"scan_cancel",
         [&] {
             EXPECT_TRUE(scan_cancel(state));
             return wait_until_finished(state);
         }},
        {"the coordinator's stop",
         [&] {
             state.coordinator.stop();
             return scan_poll(state).value();
         }},
    };
    for (const auto& [how, cut] : cuts) {
        ASSERT_TRUE(scan_start(state, system_scan_network(), "")) << how;
        const Json cancelled = cut();
        EXPECT_FALSE(cancelled["running"].get<bool>()) << how;
        EXPECT_EQ(cancelled["total"], 254) << how;
        EXPECT_LT(cancelled["scanned"].get<int>(), 254) << how;
        std::vector<std::string> macs;
        for (const auto& host : cancelled["hosts"])
            macs.push_back(host["mac"].is_null() ? "" : host["mac"].get<std::string>());
        EXPECT_NE(std::ranges::find(macs, "02:00:00:00:77:22"), macs.end()) << how << ": " << cancelled.dump();
    }
    state.stop();
}

TEST(ScanRun, EndsWithTheArpTableWhenNoProbeThreadCanStart) {
    auto shared = std::make_shared<ScanShared>(2);
    ScanJob job{{0xC0A80105, 0xC0A80106}, shared, [] {
                    return std::vector<std::string>{"192.168.1.6 a4-5e-60-c1-22-33 dynamic",
                                                    "192.168.1.9 a4-5e-60-c1-22-34 dynamic"};
                }};
    job.start_probe = [](std::function<void()>) -> std::jthread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    scan_thread(job, {});
    EXPECT_TRUE(shared->finished.load());
    EXPECT_EQ(shared->scanned.load(), 0u);
    auto hosts = shared->hosts.lock();
    ASSERT_TRUE(hosts);
    ASSERT_EQ((*hosts)->size(), 1u);
    EXPECT_EQ((*hosts)->front().ip, "192.168.1.6");
    EXPECT_EQ((*hosts)->front().mac, "a4-5e-60-c1-22-33");
}

TEST(ScanState, PollBeforeAnyScanAndStopWithoutOne) {
    ScanState state;
    auto reply = scan_poll(state);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->dump(), R"({"running":false,"scanned":0,"total":0,"hosts":[]})");
    EXPECT_EQ(scan_cancel(state)->dump(), "null");
    state.stop();
}

}  // namespace
}  // namespace lark
