#include "capture/pcap_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "capture/pcap_test_files.h"

namespace lark {
namespace {

using namespace lark::testing;

std::uint32_t le32(const Bytes& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) | (std::uint32_t{bytes[at + 2]} << 16) |
           (std::uint32_t{bytes[at + 3]} << 24);
}

TEST(CapturePcapWriter, WritesTheClassicHeaderLittleEndian) {
    const Bytes file = write_pcap_file({});
    const Bytes expected = {0xd4, 0xc3, 0xb2, 0xa1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(file, expected);
}

TEST(CapturePcapWriter, WritesEachRecordsTimeAndLengths) {
    struct Case {
        const char* name;
        double time;
        std::size_t captured;
        std::uint32_t wire;
        std::uint32_t seconds, microseconds, original;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"plain", 1700000000.25, 60, 60, 1700000000, 250000, 60},
        {"a fraction that rounds to a whole second stays in its second", 5.9999996, 10, 10, 5, 999999, 10},
        {"halves round away from zero", 1.0000005, 10, 10, 1, 1, 10},
        {"before 1970", -3.5, 10, 10, 0, 0, 10},
        {"not a number", nan, 10, 10, 0, 0, 10},
        {"beyond the 32-bit seconds", 1e12, 10, 10, 4294967295u, 0, 10},
        {"cut to the snapshot length", 1, 2048, 3000, 1, 0, 3000},
        {"wire length below the captured length", 1, 100, 20, 1, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PcapRecord record{filled(c.captured), c.time, c.wire};
        const Bytes file = write_pcap_file(std::vector<PcapRecord>{record});
        ASSERT_EQ(file.size(), 24 + 16 + c.captured);
        EXPECT_EQ(le32(file, 24), c.seconds);
        EXPECT_EQ(le32(file, 28), c.microseconds);
        EXPECT_EQ(le32(file, 32), c.captured);
        EXPECT_EQ(le32(file, 36), c.original);
        EXPECT_EQ(Bytes(file.begin() + 40, file.end()), record.data);
    }
}

TEST(CapturePcapReader, ReadsBothByteOrdersAndBothUnits) {
    struct Case {
        bool big_endian, nanoseconds;
        std::uint32_t fraction;
        double time;
    };
    const Case cases[] = {
        {false, false, 250000, 1000.25}, {false, true, 500000000, 1000.5},           {true, false, 250000, 1000.25},
        {true, true, 500000000, 1000.5}, {false, false, 4000000000u, 1000 + 4000.0},  // any fraction is accepted
    };
    for (const Case& c : cases) {
        RawFile raw{c.big_endian, c.nanoseconds, 1, {{1000, c.fraction, udp4_frame(1, 2, {}), std::nullopt, 1514}}};
        const auto contents = read_pcap_file(build_pcap(raw));
        ASSERT_TRUE(contents) << contents.error();
        ASSERT_EQ(contents->records.size(), 1u);
        EXPECT_DOUBLE_EQ(contents->records[0].time, c.time);
        EXPECT_EQ(contents->records[0].wire_length, 1514u);
        EXPECT_EQ(contents->records[0].data, udp4_frame(1, 2, {}));
        EXPECT_EQ(contents->total_records, 1u);
    }
}

TEST(CapturePcapReader, RefusesOtherFilesWithTheirTexts) {
    Bytes pcapng = build_pcap({});
    pcapng[0] = 0x0a, pcapng[1] = 0x0d, pcapng[2] = 0x0d, pcapng[3] = 0x0a;
    Bytes other = build_pcap({});
    other[0] = 'G';
    const std::pair<Bytes, std::string> cases[] = {
        {pcapng,
         "That is a pcapng file. This app opens classic .pcap files. In Wireshark, use File > Save As and choose "
         "\"Wireshark/tcpdump - pcap\"."},
        {other, "That file is not a .pcap capture file."},
        {build_pcap({false, false, 113, {{0, 0, udp4_frame(1, 2, {})}}}),
         "Only Ethernet captures can be opened. This file uses a different link type."},
        {build_pcap({true, false, 0, {{0, 0, udp4_frame(1, 2, {})}}}),
         "Only Ethernet captures can be opened. This file uses a different link type."},
        {build_pcap({}), "That capture file holds no packets."},
        {build_pcap({false, false, 1, {{0, 0, filled(300'000)}}}), "That capture file holds no packets."},
    };
    for (const auto& [file, text] : cases) {
        const auto contents = read_pcap_file(file);
        ASSERT_FALSE(contents) << text;
        EXPECT_EQ(contents.error(), text);
    }
}

TEST(CapturePcapReader, AcceptsEthernetWithTheTopBitsSet) {
    const auto contents = read_pcap_file(build_pcap({false, false, 0x10000001, {{0, 0, udp4_frame(1, 2, {})}}}));
    ASSERT_TRUE(contents) << contents.error();
    EXPECT_EQ(contents->records.size(), 1u);
}

TEST(CapturePcapReader, StopsAtAnOversizedRecord) {
    RawFile raw{false, false, 1, {{1, 0, filled(10)}, {2, 0, filled(20)}, {3, 0, filled(300'000)}, {4, 0, filled(30)}}};
    const auto contents = read_pcap_file(build_pcap(raw));
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->records.size(), 2u);
    EXPECT_EQ(contents->total_records, 2u);
}

TEST(CapturePcapReader, ReadsOnlyTheCompleteRecordsOfACutFile) {
    RawFile raw{false, false, 1, {{1, 0, filled(10)}, {2, 0, filled(20)}, {3, 0, filled(5)}}};
    const Bytes whole = build_pcap(raw);
    const std::size_t ends[] = {24 + 26, 24 + 26 + 36, whole.size()};
    for (std::size_t size = 24; size <= whole.size(); ++size) {
        const auto contents = read_pcap_file(std::span<const std::uint8_t>(whole.data(), size));
        std::size_t complete = 0;
        for (std::size_t end : ends) complete += size >= end ? 1 : 0;
        if (complete == 0) {
            EXPECT_FALSE(contents) << size;
            continue;
        }
        ASSERT_TRUE(contents) << size;
        EXPECT_EQ(contents->records.size(), complete) << size;
        EXPECT_EQ(contents->total_records, complete) << size;
    }
}

TEST(CapturePcapReader, ReadsTheFirst5000RecordsAndCountsTheRest) {
    RawFile raw;
    for (std::uint32_t i = 0; i < 6000; ++i) raw.records.push_back({i, 0, udp4_frame(1, 2, {})});
    const auto contents = read_pcap_file(build_pcap(raw));
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->total_records, 6000u);
    ASSERT_EQ(contents->records.size(), 5000u);
    EXPECT_EQ(contents->records.back().time, 4999.0);
}

TEST(CapturePcapFile, WhatIsWrittenReadsBack) {
    const std::vector<PcapRecord> records = {
        {udp4_frame(1, 2, filled(10)), 1700000000.5, 52},
        {filled(2048), 1700000001.000001, 3000},
    };
    const auto contents = read_pcap_file(write_pcap_file(records));
    ASSERT_TRUE(contents);
    ASSERT_EQ(contents->records.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(contents->records[i].data, records[i].data);
        EXPECT_NEAR(contents->records[i].time, records[i].time, 1e-6);
        EXPECT_EQ(contents->records[i].wire_length, records[i].wire_length);
    }
}

}  // namespace
}  // namespace lark
