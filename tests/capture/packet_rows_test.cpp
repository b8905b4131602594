#include "capture/packet_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "capture/capture_files.h"
#include "capture/decoder_cases.h"
#include "capture/packet_decoder.h"
#include "capture/pcap_file.h"
#include "capture/pcap_test_files.h"
#include "common/base64.h"
#include "common/json.h"

namespace lark {
namespace {

using namespace lark::testing;

template <std::size_t N>
void set(InlineText<N>& text, std::string_view value) {
    std::memcpy(text.chars.data(), value.data(), value.size());
    text.size = static_cast<std::uint8_t>(value.size());
}

PacketSummary row(std::uint64_t id, double time, std::string_view protocol, std::optional<std::uint16_t> port) {
    PacketSummary summary;
    summary.id = id;
    summary.time = time;
    set(summary.src, "192.168.1.10");
    set(summary.dst, "2001:db8::1");
    summary.src_port = port;
    summary.dst_port = port ? std::optional<std::uint16_t>(53) : std::nullopt;
    summary.protocol = protocol;
    summary.length = 1514;
    set(summary.head, port ? "00ff" : "");
    return summary;
}

// The rows as a JSON value, built member by member: the way replies were made before they were
// written as text. The text must be exactly what this value writes.
Json reference_rows(std::span<const PacketSummary> rows) {
    Json array = Json::array();
    for (const PacketSummary& summary : rows) {
        Json object = Json::object();
        object["id"] = summary.id;
        object["time"] = std::isfinite(summary.time) ? Json(summary.time) : Json(nullptr);
        object["src"] = summary.src.view();
        object["dst"] = summary.dst.view();
        object["srcPort"] = summary.src_port ? Json(*summary.src_port) : Json(nullptr);
        object["dstPort"] = summary.dst_port ? Json(*summary.dst_port) : Json(nullptr);
        object["protocol"] = summary.protocol;
        object["length"] = summary.length;
        object["head"] = summary.head.view();
        array.push_back(std::move(object));
    }
    return array;
}

std::string reference_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Times a capture or a file can give, and the edges of the number form: whole seconds (written
// with ".0"), microseconds, nanoseconds, tiny and huge values, and times that are not finite.
const double edge_times[] = {0.0,
                             -0.0,
                             1.0,
                             1700000000.0,
                             1700000000.5,
                             1700000000.123456,
                             1700000000.123456789,
                             4294967295.999999,
                             0.1,
                             1e-7,
                             1e-5,
                             0.0001,
                             123456789012345.0,
                             1e15,
                             1e16,
                             1e21,
                             -1.5,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()};

// A random IPv4 or IPv6 frame: random addresses, protocol, ports, payload and VLAN tags.
Bytes random_frame(std::mt19937_64& random) {
    const auto byte = [&] { return static_cast<std::uint8_t>(random()); };
    Bytes payload(random() % 80);
    for (auto& b : payload) b = byte();
    Bytes transport_part;
    std::uint8_t protocol = 17;
    switch (random() % 5) {
        case 0:
            transport_part = udp(static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random()), payload);
            break;
        case 1:
            transport_part = tcp(static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random()), payload);
            protocol = 6;
            break;
        case 2:
            transport_part = icmp_echo(payload);
            protocol = 1;
            break;
        case 3:
            transport_part = payload;
            protocol = static_cast<std::uint8_t>(random());
            break;
        default: transport_part = payload; break;
    }
    if (random() % 3 == 0) {
        Bytes src(16), dst(16);
        for (auto& b : src) b = byte();
        for (auto& b : dst) b = byte();
        if (random() % 2) std::fill(src.begin() + 2, src.begin() + 14, 0);  // compressed zeros
        return ethernet(0x86DD, ipv6(src, dst, protocol == 1 ? 58 : protocol, transport_part));
    }
    const Bytes src = ipv4_address(byte(), byte(), byte(), byte());
    const Bytes dst = ipv4_address(byte(), byte(), byte(), byte());
    Ipv4Options options{.protocol = protocol};
    if (random() % 10 == 0) options.fragment_field = static_cast<std::uint16_t>(random() & 0x3FFF);
    if (random() % 4 == 0) return ethernet(0x0800, ipv4(src, dst, transport_part, options), {0x8100});
    return ethernet(0x0800, ipv4(src, dst, transport_part, options));
}

TEST(CapturePacketRows, WritesTheNineKeysInOrder) {
    const std::vector<PacketSummary> rows = {row(1, 1700000000.123, "UDP", 5353), row(2, 0.1, "ICMP", std::nullopt)};
    EXPECT_EQ(write_packet_summaries(rows),
              R"([{"id":1,"time":1700000000.123,"src":"192.168.1.10","dst":"2001:db8::1","srcPort":5353,"dstPort":53,)"
              R"("protocol":"UDP","length":1514,"head":"00ff"},)"
              R"({"id":2,"time":0.1,"src":"192.168.1.10","dst":"2001:db8::1","srcPort":null,"dstPort":null,)"
              R"("protocol":"ICMP","length":1514,"head":""}])");
    EXPECT_EQ(write_packet_summaries(std::vector<PacketSummary>{}), "[]");
}

TEST(CapturePacketRows, TimeReadsBackAsTheSameDouble) {
    for (double time : edge_times) {
        if (!std::isfinite(time)) continue;
        const std::vector<PacketSummary> rows = {row(1, time, "TCP", 1)};
        const Json parsed = Json::parse(write_packet_summaries(rows));
        EXPECT_EQ(parsed[0]["time"].get<double>(), time);
    }
}

TEST(CapturePacketRows, TextIsByteForByteTheJsonValuesTextOverTheDecodersCasesAndRandomPackets) {
    std::vector<PacketSummary> rows;
    std::uint64_t id = 1;
    for (const DecoderCase& c : decoder_cases()) {
        for (const double time : edge_times) {
            auto decoded = decode_packet_summary(c.frame, static_cast<std::uint32_t>(c.frame.size()),
                                                 static_cast<std::uint32_t>(c.frame.size()), time);
            if (!decoded) continue;
            decoded->summary.id = id++;
            rows.push_back(decoded->summary);
        }
    }
    std::mt19937_64 random(20261214);
    for (int i = 0; i < 20'000; ++i) {
        const Bytes frame = random_frame(random);
        const auto captured =
            static_cast<std::uint32_t>(random() % 3 == 0 ? random() % (frame.size() + 1) : frame.size());
        const double time = random() % 4 == 0 ? edge_times[random() % std::size(edge_times)]
                                              : static_cast<double>(random() % 4294967296) +
                                                    static_cast<double>(random() % 1000000) / 1e6;
        auto decoded = decode_packet_summary(std::span(frame).first(captured), captured,
                                             static_cast<std::uint32_t>(random()), time);
        if (!decoded) continue;
        decoded->summary.id = random() % 2 ? id++ : random();
        rows.push_back(decoded->summary);
    }
    ASSERT_GT(rows.size(), 15'000u);
    const std::string text = write_packet_summaries(rows);
    const std::string expected = reference_text(reference_rows(rows));
    ASSERT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected);
    // Row by row, so a difference names its row.
    for (const PacketSummary& summary : rows) {
        const std::span<const PacketSummary> one(&summary, 1);
        ASSERT_EQ(write_packet_summaries(one), reference_text(reference_rows(one))) << summary.id;
    }
}

TEST(CapturePacketRows, ImportReplyIsByteForByteTheJsonValuesText) {
    std::mt19937_64 random(7);
    RawFile raw;
    raw.nanoseconds = true;
    for (std::uint32_t i = 0; i < 3'000; ++i) {
        // Whole seconds now and then, which a JSON value writes with ".0".
        const std::uint32_t fraction = i % 7 == 0 ? 0 : static_cast<std::uint32_t>(random() % 1'000'000'000);
        raw.records.push_back({1700000000 + i, fraction, i % 11 == 0 ? arp_frame() : random_frame(random)});
    }
    const Bytes file = build_pcap(raw);

    Json expected = Json::object();
    std::vector<PacketSummary> rows;
    const auto contents = read_pcap_file(file);
    ASSERT_TRUE(contents);
    for (const PcapRecord& record : contents->records) {
        auto decoded = decode_packet_summary(record.data, static_cast<std::uint32_t>(record.data.size()),
                                             record.wire_length, record.time);
        if (!decoded) continue;
        decoded->summary.id = rows.size() + 1;
        rows.push_back(decoded->summary);
    }
    expected["rows"] = reference_rows(rows);
    expected["totalRecords"] = contents->total_records;
    expected["readRecords"] = contents->records.size();

    CaptureState state;
    const auto reply = import_pcap(state, base64_encode(file));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_TRUE(reply->text == reference_text(expected));
}

}  // namespace
}  // namespace lark
