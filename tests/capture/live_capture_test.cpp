// Live captures inside network namespaces that each test creates: real traffic, the real capture
// library, the real commands. Needs root; skipped otherwise.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "capture/capture_commands.h"
#include "capture/capture_test_support.h"
#include "capture/test_traffic.h"
#include "common/base64.h"
#include "platform/linux/local_address.h"
#include "support/netns.h"

namespace lark {
namespace {

using namespace lark::testing;
using Clock = std::chrono::steady_clock;

// The ids of this process's threads.
std::set<std::string> thread_ids() {
    std::set<std::string> ids;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ignored))
        ids.insert(entry.path().filename().string());
    return ids;
}

// Waits until a thread that is not among `before` sits in poll(), where the capture thread waits
// for packets (about half a minute at most); whether one did.
bool wait_for_a_new_thread_in_poll(const std::set<std::string>& before) {
    const std::string in_poll = std::to_string(SYS_poll) + " ";
    const std::string in_ppoll = std::to_string(SYS_ppoll) + " ";
    const auto give_up = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < give_up) {
        for (const std::string& id : thread_ids()) {
            if (before.contains(id)) continue;
            std::ifstream file("/proc/self/task/" + id + "/syscall");
            std::string call;
            std::getline(file, call);
            if (call.starts_with(in_poll) || call.starts_with(in_ppoll)) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::string hex(const Bytes& bytes) {
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

class LiveCapture : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = testing::netns_unavailable_reason(); !reason.empty()) GTEST_SKIP() << reason;
        pair_ = std::make_unique<NamespacePair>();
        ASSERT_TRUE(pair_->ready()) << pair_->failure();
    }

    void start(CaptureState& state, const NamespaceSide& side, std::optional<std::string> filter = std::nullopt) {
        in_namespace(side.netns, [&] {
            const auto started = start_capture(state, side.interface, filter);
            ASSERT_TRUE(started) << started.error();
            EXPECT_TRUE(started->is_null());
        });
    }

    // Polls until `done` holds for the rows so far (about half a minute at most).
    std::vector<Json> poll_until(CaptureState& state, const std::function<bool(const std::vector<Json>&)>& done) {
        std::vector<Json> rows;
        const auto give_up = Clock::now() + std::chrono::seconds(30);
        while (!done(rows) && Clock::now() < give_up) {
            const auto reply = poll_capture(state);
            if (!reply) {
                ADD_FAILURE() << reply.error();
                break;
            }
            const Json value = Json::parse(reply->text);
            for (const Json& row : value["rows"]) rows.push_back(row);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return rows;
    }

    std::unique_ptr<NamespacePair> pair_;
};

struct Expected {
    std::string protocol, src, dst;
    Json src_port, dst_port;
    std::string head;
    std::uint32_t length;
};

TEST_F(LiveCapture, RowsArriveInOrderWithTheirFields) {
    const NamespaceSide& a = pair_->a();
    const NamespaceSide& b = pair_->b();
    CaptureState state;
    start(state, a);
    const double before = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const Bytes hundred = filled(100);
    const Bytes hello = {'h', 'e', 'l', 'l', 'o'};
    in_namespace(b.netns, [&] {
        EXPECT_TRUE(send_udp(a.ipv4, 40001, 5353, hundred));
        EXPECT_TRUE(send_udp(a.ipv6, 40002, 53, hello));
        EXPECT_TRUE(send_icmp_echo(a.ipv4, 1));
        EXPECT_TRUE(send_icmp_echo(a.ipv6, 2));
        EXPECT_TRUE(send_tcp_syn(a.ipv4, 40003, 80));
        EXPECT_TRUE(send_tcp_syn(a.ipv6, 40004, 81));
    });
    const std::vector<Expected> expected = {
        {"UDP", b.ipv4, a.ipv4, 40001, 5353, hex(Bytes(hundred.begin(), hundred.begin() + 32)), 14 + 20 + 8 + 100},
        {"UDP", b.ipv6, a.ipv6, 40002, 53, hex(hello), 14 + 40 + 8 + 5},
        {"ICMP", b.ipv4, a.ipv4, nullptr, nullptr, "", 14 + 20 + 8 + 16},
        {"ICMPv6", b.ipv6, a.ipv6, nullptr, nullptr, "", 14 + 40 + 8 + 16},
        {"TCP", b.ipv4, a.ipv4, 40003, 80, "", 0},
        {"TCP", b.ipv6, a.ipv6, 40004, 81, "", 0},
    };
    auto sent_by_b = [&](const std::vector<Json>& rows) {
        std::vector<Json> picked;
        for (const Json& row : rows)
            if (row["src"] == b.ipv4 || row["src"] == b.ipv6) picked.push_back(row);
        return picked;
    };
    std::vector<Json> rows = poll_until(state, [&](const auto& so_far) { return sent_by_b(so_far).size() >= 6; });
    const auto stopped = stop_capture(state);
    ASSERT_TRUE(stopped) << stopped.error();
    for (const Json& row : Json::parse(stopped->text)) rows.push_back(row);
    const double after = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i]["id"], i + 1) << "ids follow the arrival order";
    const std::vector<Json> picked = sent_by_b(rows);
    ASSERT_EQ(picked.size(), expected.size()) << Json(rows).dump();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(picked[i].dump());
        const Expected& e = expected[i];
        EXPECT_EQ(picked[i]["protocol"], e.protocol);
        EXPECT_EQ(picked[i]["src"], e.src);
        EXPECT_EQ(picked[i]["dst"], e.dst);
        EXPECT_EQ(picked[i]["srcPort"], e.src_port);
        EXPECT_EQ(picked[i]["dstPort"], e.dst_port);
        EXPECT_EQ(picked[i]["head"], e.head);
        if (e.length != 0) {
            EXPECT_EQ(picked[i]["length"], e.length);
        }
        EXPECT_GE(picked[i]["time"].get<double>(), before - 1);
        EXPECT_LE(picked[i]["time"].get<double>(), after + 1);
    }
    // The replies of A are there too: the echo reply and the port-unreachable messages.
    bool echo_reply = false;
    for (const Json& row : rows) echo_reply = echo_reply || (row["src"] == a.ipv4 && row["protocol"] == "ICMP");
    EXPECT_TRUE(echo_reply);
    EXPECT_EQ(poll_capture(state)->text, R"({"rows":[],"running":false,"error":null})");
}

// Reads every frame the handle holds, waiting for the kernel to hand over what it still keeps
// (a block is handed over when full or after the read time-out); ends when a second passes with
// nothing new.
std::size_t drain_frames(const PcapLibrary& library, pcap_t* handle) {
    std::size_t frames = 0;
    pollfd ready{library.get_selectable_fd(handle), POLLIN, 0};
    for (;;) {
        pcap_pkthdr* header = nullptr;
        const std::uint8_t* data = nullptr;
        const int status = library.next_ex(handle, &header, &data);
        if (status == 1) ++frames;
        else if (status != 0 || ::poll(&ready, 1, 1000) <= 0) return frames;
    }
}

TEST_F(LiveCapture, TheKernelKeepsTensOfThousandsOfFramesWhileTheThreadIsAway) {
    // A busy machine may keep the capture thread from running for a while; what the kernel
    // keeps meanwhile is what is not lost. With libpcap's default ring, a slot per frame, it
    // kept about 1,300 frames: 13 ms at 100,000 packets a second.
    const auto library = load_npcap();
    ASSERT_TRUE(library) << library.error();
    constexpr std::size_t sent = 50'000;
    in_namespace(pair_->a().netns, [&] {
        const auto handle = open_capture_adapter(**library, pair_->a().interface);
        ASSERT_TRUE(handle) << handle.error();
        // Small datagrams, all sent before anything reads the handle.
        in_namespace(pair_->b().netns, [&] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(fd, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(9);
            ASSERT_EQ(::inet_pton(AF_INET, pair_->a().ipv4.c_str(), &to.sin_addr), 1);
            std::size_t delivered = 0;
            for (std::size_t i = 0; i < sent; ++i)
                if (::sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 1) ++delivered;
            ::close(fd);
            EXPECT_EQ(delivered, sent);
        });
        // A few datagrams may fall to the kernel's own queues on the way; not tens of thousands.
        EXPECT_GE(drain_frames(**library, handle->get()), sent * 9 / 10);
    });
}

TEST_F(LiveCapture, AStopOnASilentAdapterReturnsAtOnce) {
    for (const NamespaceSide* side : {&pair_->a(), &pair_->b()})
        ASSERT_TRUE(pair_->ip({"netns", "exec", side->netns, "sysctl", "-q", "-w",
                               "net.ipv6.conf." + side->interface + ".disable_ipv6=1"}));
    CaptureState state;
    const std::set<std::string> before = thread_ids();
    start(state, pair_->a());
    ASSERT_TRUE(wait_for_a_new_thread_in_poll(before));
    const auto began = Clock::now();
    const auto stopped = stop_capture(state);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_EQ(stopped->text, "[]");
    std::printf("stop_capture on a silent adapter took %lld ms\n", static_cast<long long>(took.count()));
    // A generous bound: a thread stuck in a blocking read would never return at all.
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(LiveCapture, AnInterfaceThatDisappearsEndsTheCaptureWithTheLibrarysText) {
    CaptureState state;
    start(state, pair_->a());
    in_namespace(pair_->b().netns, [&] { EXPECT_TRUE(send_udp(pair_->a().ipv4, 40010, 9, {1, 2, 3})); });
    ASSERT_TRUE(pair_->ip({"-n", pair_->a().netns, "link", "del", pair_->a().interface}));
    const CollectedCapture collected = poll_until_ended(state);
    EXPECT_EQ(collected.error, "libpcap error: The interface disappeared");
    EXPECT_EQ(poll_capture(state)->text, R"({"rows":[],"running":false,"error":null})");
    EXPECT_EQ(stop_capture(state)->text, "[]");
}

TEST_F(LiveCapture, AFilterKeepsOnlyWhatItNames) {
    CaptureState state;
    in_namespace(pair_->a().netns, [&] {
        EXPECT_EQ(start_capture(state, pair_->a().interface, "net 10.0.0.0/8").error(),
                  "That capture filter is not valid.");
        EXPECT_EQ(start_capture(state, pair_->a().interface, "tcp port and").error(),
                  "That capture filter was refused by the network driver. Check the address and port.");
        EXPECT_FALSE(**state.run.lock()) << "a refused start leaves no run";
    });
    start(state, pair_->a(), "  udp and port 5353 ");
    in_namespace(pair_->b().netns, [&] {
        EXPECT_TRUE(send_icmp_echo(pair_->a().ipv4, 1));
        EXPECT_TRUE(send_udp(pair_->a().ipv4, 40020, 5353, {7}));
    });
    std::vector<Json> rows = poll_until(state, [](const auto& so_far) { return !so_far.empty(); });
    const auto stopped = stop_capture(state);
    ASSERT_TRUE(stopped);
    for (const Json& row : Json::parse(stopped->text)) rows.push_back(row);
    ASSERT_EQ(rows.size(), 1u) << Json(rows).dump();
    EXPECT_EQ(rows[0]["protocol"], "UDP");
    EXPECT_EQ(rows[0]["id"], 1);
}

TEST_F(LiveCapture, StartRefusesUnknownAdaptersAndASecondCapture) {
    CaptureState state;
    in_namespace(pair_->a().netns, [&] {
        const auto missing = start_capture(state, "lkc-no-such", std::nullopt);
        ASSERT_FALSE(missing);
        EXPECT_TRUE(missing.error().starts_with("libpcap error: ")) << missing.error();
        EXPECT_EQ(start_capture(state, std::string("lo\0x", 4), std::nullopt).error(),
                  "invalid input string (internal null)");
        // The library's pseudo devices are not adapters of the list: refused as a missing device,
        // before anything is opened.
        for (const std::string pseudo : {"any", "nflog", "nfqueue", "dbus-system"}) {
            EXPECT_EQ(start_capture(state, pseudo, std::nullopt).error(),
                      "libpcap error: " + pseudo + ": No such device exists");
            EXPECT_FALSE(**state.run.lock()) << pseudo;
            EXPECT_FALSE(**state.source.lock()) << pseudo;
        }
        ASSERT_TRUE(start_capture(state, pair_->a().interface, std::nullopt));
        EXPECT_EQ(start_capture(state, "lo", std::nullopt).error(), "A capture is already running.");
    });
    EXPECT_TRUE(stop_capture(state));
}

TEST_F(LiveCapture, ALargePacketIsSavedCutAndCannotBeReplayed) {
    for (const NamespaceSide* side : {&pair_->a(), &pair_->b()})
        ASSERT_TRUE(pair_->ip({"-n", side->netns, "link", "set", side->interface, "mtu", "9000"}));
    CaptureState state;
    start(state, pair_->a());
    in_namespace(pair_->b().netns, [&] { EXPECT_TRUE(send_udp(pair_->a().ipv4, 40030, 7000, filled(2958))); });
    std::vector<Json> rows = poll_until(state, [](const auto& so_far) {
        for (const Json& row : so_far)
            if (row["dstPort"] == 7000) return true;
        return false;
    });
    ASSERT_TRUE(stop_capture(state));
    const Json* big = nullptr;
    for (const Json& row : rows)
        if (row["dstPort"] == 7000) big = &row;
    ASSERT_NE(big, nullptr);
    EXPECT_EQ((*big)["length"], 3000);
    const std::uint64_t id = (*big)["id"].get<std::uint64_t>();

    const auto exported = export_pcap(state, {id});
    ASSERT_TRUE(exported) << exported.error();
    const auto file = read_pcap_file(*base64_decode_canonical(exported->get<std::string>()));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->records.size(), 1u);
    EXPECT_EQ(file->records[0].data.size(), 2048u);
    EXPECT_EQ(file->records[0].wire_length, 3000u);
    in_namespace(pair_->a().netns, [&] {
        EXPECT_EQ(replay_packet(state, id).error(),
                  "This packet was too large to save in full, so it cannot be replayed.");
    });
}

TEST_F(LiveCapture, AReplayedPacketIsSeenOnThePeerSide) {
    const NamespaceSide& a = pair_->a();
    const NamespaceSide& b = pair_->b();
    CaptureState captured;
    start(captured, a);
    in_namespace(b.netns, [&] { EXPECT_TRUE(send_udp(a.ipv4, 40040, 5454, {'r', 'e', 'p', 'l', 'a', 'y'})); });
    auto is_the_packet = [&](const Json& row) { return row["srcPort"] == 40040 && row["dstPort"] == 5454; };
    std::vector<Json> rows =
        poll_until(captured, [&](const auto& so_far) { return std::ranges::any_of(so_far, is_the_packet); });
    ASSERT_TRUE(stop_capture(captured));
    const auto found = std::ranges::find_if(rows, is_the_packet);
    ASSERT_NE(found, rows.end());
    const std::uint64_t id = (*found)["id"].get<std::uint64_t>();

    CaptureState peer;
    start(peer, b);
    in_namespace(a.netns, [&] {
        const auto sent = replay_packet(captured, id);
        ASSERT_TRUE(sent) << sent.error();
        EXPECT_EQ(*sent, "Sent 1 packet (48 bytes).");  // 14 + 20 + 8 + 6
    });
    const std::vector<Json> seen =
        poll_until(peer, [&](const auto& so_far) { return std::ranges::any_of(so_far, is_the_packet); });
    ASSERT_TRUE(stop_capture(peer));
    const auto replayed = std::ranges::find_if(seen, is_the_packet);
    ASSERT_NE(replayed, seen.end());
    EXPECT_EQ((*replayed)["src"], b.ipv4);
    EXPECT_EQ((*replayed)["dst"], a.ipv4);
    EXPECT_EQ((*replayed)["head"], "7265706c6179");

    // The same packet with a pseudo device as its adapter: refused before anything is opened.
    for (const std::string pseudo : {"any", "nflog", "dbus-system"}) {
        (**captured.source.lock())->adapter = pseudo;
        in_namespace(a.netns, [&] {
            EXPECT_EQ(replay_packet(captured, id).error(), "libpcap error: " + pseudo + ": No such device exists");
        });
    }
}

TEST_F(LiveCapture, TheAdapterListHoldsTheRealInterfacesWithTheConnectedOneFirst) {
    const NamespaceSide& a = pair_->a();
    in_namespace(a.netns, [&] {
        const auto offline = list_adapters();
        ASSERT_TRUE(offline) << offline.error();
        std::vector<std::string> names;
        for (const Json& entry : *offline) {
            names.push_back(entry["name"]);
            EXPECT_FALSE(entry["connected"].get<bool>()) << "no default route yet";
        }
        EXPECT_NE(std::ranges::find(names, a.interface), names.end());
        EXPECT_NE(std::ranges::find(names, "lo"), names.end());
        for (const char* pseudo : {"any", "nflog", "nfqueue", "dbus-system", "dbus-session", "bluetooth-monitor"})
            EXPECT_EQ(std::ranges::find(names, pseudo), names.end()) << pseudo;
    });
    ASSERT_TRUE(pair_->ip({"-n", a.netns, "route", "add", "default", "via", pair_->b().ipv4}));
    in_namespace(a.netns, [&] {
        const auto listed = list_adapters();
        ASSERT_TRUE(listed) << listed.error();
        ASSERT_FALSE(listed->empty());
        EXPECT_EQ((*listed)[0]["name"], a.interface);
        EXPECT_EQ((*listed)[0]["description"], a.interface);
        EXPECT_TRUE((*listed)[0]["connected"].get<bool>());
        const auto local = find_local_address();
        ASSERT_TRUE(local);
        EXPECT_EQ(ip_address_text(*local), a.ipv4);
    });
}

}  // namespace
}  // namespace lark
