#include "capture/packet_rows.h"

#include <gtest/gtest.h>

#include <cstring>

namespace lark {
namespace {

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
    const double times[] = {1700000000.1234567, 1.0000001, 0.0, 4294967295.999999, 1e-7};
    for (double time : times) {
        const std::vector<PacketSummary> rows = {row(1, time, "TCP", 1)};
        const Json parsed = Json::parse(write_packet_summaries(rows));
        EXPECT_EQ(parsed[0]["time"].get<double>(), time);
        EXPECT_EQ(parsed, packet_rows_json(rows));
    }
}

}  // namespace
}  // namespace lark
