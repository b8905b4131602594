// The capture commands over files and hand-made saved packets; no network is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "capture/capture_commands.h"
#include "capture/capture_test_support.h"
#include "capture/pcap_test_files.h"
#include "common/base64.h"
#include "runtime/dispatcher.h"

namespace lark {
namespace {

using namespace lark::testing;

const std::string capture_first = "Capture some traffic first.";

std::string encode(const Bytes& file) { return base64_encode(file); }

// Ten records, the 2nd, 4th, 5th and 9th of them ARP.
Bytes mixed_file() {
    RawFile raw;
    for (std::uint32_t i = 0; i < 10; ++i) {
        const bool arp = i == 1 || i == 3 || i == 4 || i == 8;
        raw.records.push_back(
            {1000 + i, 500000, arp ? arp_frame() : udp4_frame(static_cast<std::uint16_t>(i), 53, filled(4))});
    }
    return build_pcap(raw);
}

TEST(CaptureCommands, NothingToPollOrStopBeforeACapture) {
    CaptureState state;
    const auto poll = poll_capture(state);
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->text, R"({"rows":[],"running":false,"error":null})");
    const auto stop = stop_capture(state);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->text, "[]");
    EXPECT_EQ(export_pcap(state, {1}).error(), capture_first);
    EXPECT_EQ(replay_packet(state, 1).error(), capture_first);
}

TEST(CaptureCommands, LocksLeftByAFailedHolderGiveTheirTexts) {
    CaptureState state;
    state.run.mark_poisoned();
    EXPECT_EQ(start_capture(state, "lo", std::nullopt).error(), "capture state is locked");
    EXPECT_EQ(poll_capture(state).error(), "capture state is locked");
    EXPECT_EQ(stop_capture(state).error(), "capture state is locked");
    EXPECT_EQ(import_pcap(state, encode(mixed_file())).error(), "capture state is locked");
    state.stop();  // must not hang or throw

    CaptureState sourced;
    sourced.source.mark_poisoned();
    EXPECT_EQ(export_pcap(sourced, {1}).error(), "capture state is locked");
    EXPECT_EQ(replay_packet(sourced, 1).error(), "capture state is locked");
    EXPECT_EQ(import_pcap(sourced, encode(mixed_file())).error(), "capture state is locked");

    CaptureState buffered;
    ASSERT_TRUE(import_pcap(buffered, encode(mixed_file())));
    std::shared_ptr<CaptureShared> shared = (**buffered.source.lock())->shared;
    shared->saved.mark_poisoned();
    EXPECT_EQ(export_pcap(buffered, {1}).error(), "capture buffer is locked");
    EXPECT_EQ(replay_packet(buffered, 1).error(), "capture buffer is locked");
}

TEST(CaptureCommands, ImportRefusesWhatIsNotACaptureFile) {
    const std::string too_large = "That file is too large to open. The limit is 32 MB.";
    Bytes pcapng = build_pcap({});
    pcapng[0] = 0x0a, pcapng[1] = 0x0d, pcapng[2] = 0x0d, pcapng[3] = 0x0a;
    RawFile arp_only;
    for (int i = 0; i < 3; ++i) arp_only.records.push_back({1, 0, arp_frame()});
    const std::pair<std::string, std::string> cases[] = {
        {"not base64!", "The file could not be read."},
        {"Zg", "The file could not be read."},
        {encode(Bytes(23)), "That file is too short to be a capture file."},
        {encode(build_pcap({})), "That capture file holds no packets."},
        {encode(pcapng),
         "That is a pcapng file. This app opens classic .pcap files. In Wireshark, use File > Save As and "
         "choose \"Wireshark/tcpdump - pcap\"."},
        {encode(Bytes(24, 0x20)), "That file is not a .pcap capture file."},
        {encode(build_pcap(arp_only)), "No IPv4 or IPv6 packets were found in that file."},
        {std::string(45'000'001, 'A'), too_large},
        {encode(Bytes(33'554'433)), too_large},
    };
    for (const auto& [data, text] : cases) {
        CaptureState state;
        const auto reply = import_pcap(state, data);
        ASSERT_FALSE(reply) << text;
        EXPECT_EQ(reply.error(), text);
        EXPECT_FALSE(**state.source.lock()) << "a failed import changes nothing";
    }
}

// The window sends a file as its bytes; the test bridge as base64 text. Every file gets the same
// answer either way, byte for byte, and only a successful one replaces the source.
TEST(CaptureCommands, AFileSentAsItsBytesGetsTheAnswerOfItsBase64Text) {
    Bytes pcapng = build_pcap({});
    pcapng[0] = 0x0a, pcapng[1] = 0x0d, pcapng[2] = 0x0d, pcapng[3] = 0x0a;
    RawFile larger;
    for (std::uint32_t i = 0; i < 6000; ++i) larger.records.push_back({i, i * 7, udp4_frame(1, 2, {})});
    Bytes damaged_tail = mixed_file();
    damaged_tail.resize(damaged_tail.size() - 3);
    const Bytes files[] = {mixed_file(), build_pcap(larger), damaged_tail, Bytes(23), build_pcap({}),
                           pcapng,       Bytes(33'554'433),  Bytes()};
    for (const Bytes& file : files) {
        CaptureState as_text, as_bytes;
        const auto from_text = import_pcap(as_text, encode(file));
        const auto from_bytes = import_pcap_bytes(as_bytes, std::string(file.begin(), file.end()));
        ASSERT_EQ(bool(from_bytes), bool(from_text)) << file.size() << " bytes";
        if (from_text) EXPECT_EQ(from_bytes->text, from_text->text);
        else EXPECT_EQ(from_bytes.error(), from_text.error());
        EXPECT_EQ(bool(**as_bytes.source.lock()), bool(from_text));
    }
}

TEST(CaptureCommands, ImportNumbersTheIpPacketsAndKeepsThemForExport) {
    CaptureState state;
    const auto reply = import_pcap(state, "\n  " + encode(mixed_file()) + " \r\n");
    ASSERT_TRUE(reply) << reply.error();
    const Json value = Json::parse(reply->text);
    EXPECT_EQ(value["totalRecords"], 10);
    EXPECT_EQ(value["readRecords"], 10);
    const Json& rows = value["rows"];
    ASSERT_EQ(rows.size(), 6u);
    const std::uint16_t ports[] = {0, 2, 5, 6, 7, 9};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]["id"], i + 1);
        EXPECT_EQ(rows[i]["srcPort"], ports[i]);
        EXPECT_EQ(rows[i]["protocol"], "UDP");
        EXPECT_EQ(rows[i]["head"], "00010203");
    }
    EXPECT_EQ(rows[0]["time"], 1000.5);
    EXPECT_EQ(poll_capture(state)->text, R"({"rows":[],"running":false,"error":null})");

    // Ids 3, 1, 3: packets 1 and 3 once each, in capture order.
    const auto exported = export_pcap(state, {3, 1, 3});
    ASSERT_TRUE(exported) << exported.error();
    const auto bytes = base64_decode_canonical(exported->get<std::string>());
    ASSERT_TRUE(bytes);
    const auto contents = read_pcap_file(*bytes);
    ASSERT_TRUE(contents);
    ASSERT_EQ(contents->records.size(), 2u);
    EXPECT_EQ(contents->records[0].data, udp4_frame(0, 53, filled(4)));
    EXPECT_EQ(contents->records[1].data, udp4_frame(5, 53, filled(4)));
    EXPECT_EQ(contents->records[1].time, 1005.5);

    const std::string none = "None of those packets are still saved. Only the most recent 20,000 are kept.";
    EXPECT_EQ(export_pcap(state, {}).error(), none);
    EXPECT_EQ(export_pcap(state, {7, 99}).error(), none);
}

TEST(CaptureCommands, ImportReadsTheFirst5000OfALargerFile) {
    RawFile raw;
    for (std::uint32_t i = 0; i < 6000; ++i) raw.records.push_back({i, 0, udp4_frame(1, 2, {})});
    CaptureState state;
    const auto reply = import_pcap(state, encode(build_pcap(raw)));
    ASSERT_TRUE(reply);
    const Json value = Json::parse(reply->text);
    EXPECT_EQ(value["totalRecords"], 6000);
    EXPECT_EQ(value["readRecords"], 5000);
    EXPECT_EQ(value["rows"].size(), 5000u);
}

TEST(CaptureCommands, ReplayRefusesBeforeSendingAnything) {
    CaptureState state;
    RawFile raw;
    raw.records.push_back({1, 0, udp4_frame(1, 2, {})});
    raw.records.push_back({1, 0, udp4_frame(1, 2, filled(10)), std::nullopt, 3000});  // cut off: truncated
    ASSERT_TRUE(import_pcap(state, encode(build_pcap(raw))));
    EXPECT_EQ(replay_packet(state, 1).error(),
              "Packets opened from a file cannot be sent again. Replay works on a live capture.");
    EXPECT_EQ(replay_packet(state, 2).error(), "This packet was too large to save in full, so it cannot be replayed.");
    EXPECT_EQ(replay_packet(state, 3).error(), "That packet is no longer saved. Only the most recent 20,000 are kept.");

    // A live source whose packet leaves the local network: refused before the adapter is opened.
    auto shared = std::make_shared<CaptureShared>();
    const Bytes outside =
        ethernet(0x0800, ipv4(ipv4_address(192, 168, 1, 10), ipv4_address(8, 8, 8, 8), udp(1, 53, {})));
    (*shared->saved.lock())->push(outside, 1, 0, static_cast<std::uint32_t>(outside.size()), false);
    **state.source.lock() = CaptureSource{"no-such-adapter", shared};
    EXPECT_EQ(replay_packet(state, 1).error(),
              "Replay only works for packets between two devices on your own network. This one involves an address "
              "outside it.");
}

TEST(CaptureReplay, OnlyPacketsBetweenLocalAddressesPass) {
    const std::string outside =
        "Replay only works for packets between two devices on your own network. This one involves an address outside "
        "it.";
    auto v4 = [](Bytes src, Bytes dst) { return ethernet(0x0800, ipv4(src, dst, udp(1, 2, {}))); };
    auto v6 = [](const char* src, const char* dst) {
        return ethernet(0x86DD, ipv6(ipv6_address(src), ipv6_address(dst), 17, udp(1, 2, {})));
    };
    const Bytes home = ipv4_address(192, 168, 1, 10);
    const std::pair<Bytes, std::string> cases[] = {
        {v4(home, ipv4_address(192, 168, 1, 1)), ""},
        {v4(ipv4_address(10, 1, 2, 3), ipv4_address(172, 31, 0, 1)), ""},
        {v4(ipv4_address(169, 254, 0, 1), ipv4_address(127, 0, 0, 1)), ""},
        {ethernet(0x0800, ipv4(home, ipv4_address(192, 168, 1, 1), udp(1, 2, {})), {0x8100}), ""},
        {v4(home, ipv4_address(8, 8, 8, 8)), outside},
        {v4(home, ipv4_address(255, 255, 255, 255)), outside},
        {v4(home, ipv4_address(224, 0, 0, 251)), outside},
        {v4(home, ipv4_address(172, 32, 0, 1)), outside},
        {v4(ipv4_address(0, 0, 0, 0), home), outside},
        {v6("fe80::1", "fd12::2"), ""},
        {v6("::1", "fc00::1"), ""},
        {v6("fe80::1", "2001:db8::1"), outside},
        {v6("fe80::1", "ff02::1"), outside},
        {arp_frame(), outside},
        {ethernet(0x0800, Bytes(19, 0x45)), outside},
        {Bytes(13), "This packet cannot be read, so it was not sent."},
    };
    for (const auto& [frame, text] : cases) {
        const Status checked = check_replay_packet(frame);
        if (text.empty()) EXPECT_TRUE(checked) << checked.error();
        else EXPECT_EQ(checked.error(), text);
    }
}

class CaptureFromFile : public ::testing::Test {
protected:
    // A capture thread reading a file through the library: it ends with the end-of-input error.
    void begin(const Bytes& file) {
        write_file(folder_.path() / "in.pcap", file);
        const auto library = load_npcap();
        ASSERT_TRUE(library) << library.error();
        char error_buffer[PCAP_ERRBUF_SIZE] = {};
        pcap_t* handle = (*library)->open_offline((folder_.path() / "in.pcap").c_str(), error_buffer);
        ASSERT_NE(handle, nullptr) << error_buffer;
        auto run = state_.run.lock();
        ASSERT_TRUE(run);
        ASSERT_TRUE(launch_capture(state_, **run, **library, hold_pcap_handle(**library, handle), "file"));
    }

    void wait_until_finished() {
        std::shared_ptr<CaptureShared> shared = (**state_.run.lock())->shared;
        while (!shared->finished.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    TemporaryFolder folder_;
    CaptureState state_;
};

TEST_F(CaptureFromFile, ThePollThatSeesTheEndGetsTheLastRowsAndTheErrorOnce) {
    begin(mixed_file());
    const CollectedCapture collected = poll_until_ended(state_);
    ASSERT_EQ(collected.rows.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(collected.rows[i]["id"], i + 1);
    EXPECT_EQ(collected.error, "no more packets to read from the file");
    EXPECT_EQ(poll_capture(state_)->text, R"({"rows":[],"running":false,"error":null})");
    // The saved packets stay for export.
    EXPECT_TRUE(export_pcap(state_, {1, 2, 3, 4, 5, 6}));
}

TEST_F(CaptureFromFile, AnEndedCaptureStillBlocksStartAndImportUntilCollected) {
    begin(mixed_file());
    wait_until_finished();
    EXPECT_EQ(start_capture(state_, "lo", std::nullopt).error(), "A capture is already running.");
    EXPECT_EQ(import_pcap(state_, encode(mixed_file())).error(), "Stop the capture before opening a file.");
    // The stop takes the rows and drops the error.
    const auto stopped = stop_capture(state_);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(Json::parse(stopped->text).size(), 6u);
    EXPECT_EQ(poll_capture(state_)->text, R"({"rows":[],"running":false,"error":null})");
    EXPECT_EQ(export_pcap(state_, {6}).value().get<std::string>().empty(), false);
}

// A file sent as more than the import's command row reads is answered in the import's own words
// and order, through the dispatcher as the page reaches it.
TEST_F(CaptureFromFile, AnOversizeFileGetsTheImportsOwnAnswers) {
    WorkerPool pool(2);
    CommandRows rows = capture_command_rows(state_);
    const std::size_t limit = std::ranges::find(rows, "import_pcap", &CommandRow::name)->max_argument_bytes;
    auto dispatcher = Dispatcher::create(std::move(rows), pool);
    ASSERT_TRUE(dispatcher) << dispatcher.error();
    const auto import_error = [&](std::size_t size) {
        const std::string head = R"({"data":")";
        std::promise<CommandOutcome> reply;
        EXPECT_TRUE((*dispatcher)
                        ->dispatch("import_pcap", head + std::string(size - head.size() - 2, 'A') + "\"}",
                                   [&](CommandOutcome outcome) { reply.set_value(std::move(outcome)); }));
        CommandOutcome outcome = reply.get_future().get();
        return outcome ? std::string("no error") : std::string(outcome.error());
    };
    begin(mixed_file());
    EXPECT_EQ(import_error(limit + 1), "Stop the capture before opening a file.");
    ASSERT_TRUE(stop_capture(state_));
    EXPECT_EQ(import_error(limit + 1), "That file is too large to open. The limit is 32 MB.");
    // At the limit the text is read and judged by the import itself.
    EXPECT_EQ(import_error(limit), "That file is too large to open. The limit is 32 MB.");
    EXPECT_EQ(import_error(1024), "The file could not be read.");
    // The same file's bytes, past the row's limit or only past the import's.
    for (const std::size_t size : {limit + 1, std::size_t{33'554'433}}) {
        std::promise<CommandOutcome> reply;
        EXPECT_TRUE((*dispatcher)->dispatch_bytes("import_pcap", std::string(size, '\0'), [&](CommandOutcome outcome) {
            reply.set_value(std::move(outcome));
        }));
        const CommandOutcome outcome = reply.get_future().get();
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), "That file is too large to open. The limit is 32 MB.");
    }
}

// A page's first touch costs a fault, which a capture thread starved by busy processes paid out of
// the little time it got while the kernel's ring overflowed: the memory a capture fills is made
// before its thread reads a frame. One that fills its pending list past the cap and its saved
// packets past their count, with frames of every size up to 640 bytes, makes none of its own.
TEST_F(CaptureFromFile, TheThreadFindsTheMemoryItFillsMadeBeforeItsFirstFrame) {
    RawFile raw;
    const std::uint32_t frames = max_pending_rows + 10'000;
    for (std::uint32_t i = 0; i < frames; ++i)
        raw.records.push_back({1000 + i / 1000, 0, udp4_frame(static_cast<std::uint16_t>(i), 53, filled(i % 600))});
    begin(build_pcap(raw));
    const std::shared_ptr<CaptureShared> shared = (**state_.run.lock())->shared;
    std::size_t blocks_at_start = 0;
    std::size_t saved_room_at_start = 0;
    {
        // Held, the pending list stops the thread at its first flush; it lets the saved packets go
        // before it flushes.
        auto pending = shared->pending.lock();
        ASSERT_TRUE(pending);
        blocks_at_start = (*pending)->blocks_made();
        saved_room_at_start = (*shared->saved.lock())->capacity();
    }
    wait_until_finished();
    {
        auto pending = shared->pending.lock();
        EXPECT_EQ((*pending)->size(), max_pending_rows);
        EXPECT_EQ((*pending)->blocks_made(), blocks_at_start);
    }
    {
        auto saved = shared->saved.lock();
        EXPECT_EQ((*saved)->size(), max_saved_packets);
        EXPECT_EQ((*saved)->capacity(), saved_room_at_start);
    }
    const auto stopped = stop_capture(state_);
    ASSERT_TRUE(stopped);
    // The newest rows are the ones kept.
    EXPECT_NE(stopped->text.rfind("{\"id\":" + std::to_string(frames) + ","), std::string::npos);
}

TEST_F(CaptureFromFile, TheStateStopEndsTheThread) {
    begin(mixed_file());
    state_.stop();
    EXPECT_FALSE(**state_.run.lock());
}

}  // namespace
}  // namespace lark
