// Capture files shared with tcpdump: what we export reads in tcpdump as the same packets, and
// what tcpdump writes (microseconds or nanoseconds, and byte-swapped) imports with the right rows.
#include <gtest/gtest.h>

#include <filesystem>

#include "capture/capture_commands.h"
#include "capture/capture_test_support.h"
#include "capture/pcap_test_files.h"
#include "common/base64.h"
#include "support/run_program.h"

namespace lark {
namespace {

using namespace lark::testing;

const char* const tcpdump_program = "/usr/bin/tcpdump";

Bytes sample_frames_file() {
    const Bytes home = ipv4_address(192, 168, 7, 10);
    const Bytes router = ipv4_address(192, 168, 7, 1);
    const Bytes v6a = ipv6_address("fd00:7::10");
    const Bytes v6b = ipv6_address("fd00:7::1");
    RawFile raw;
    raw.records = {
        {1700000000, 1, udp4_frame(40000, 53, filled(30))},
        {1700000000, 250000, ethernet(0x0800, ipv4(home, router, tcp(50000, 443, filled(20)), {.protocol = 6}))},
        {1700000001, 999999, arp_frame()},
        {1700000002, 500, ethernet(0x86DD, ipv6(v6a, v6b, 17, udp(5000, 5001, filled(8))))},
        {1700000003, 0, ethernet(0x0800, ipv4(home, router, icmp_echo(filled(16)), {.protocol = 1}))},
        {1700000004, 123456, ethernet(0x86DD, ipv6(v6b, v6a, 6, tcp(443, 50001, {})))},
    };
    return build_pcap(raw);
}

// Byte-swaps every header field of a classic pcap file (tcpdump writes the machine's order only).
Bytes swapped(const Bytes& file) {
    Bytes out = file;
    auto swap_field = [&](std::size_t at, std::size_t size) {
        std::reverse(out.begin() + at, out.begin() + at + size);
    };
    swap_field(0, 4);
    swap_field(4, 2);
    swap_field(6, 2);
    for (std::size_t at : {8, 12, 16, 20}) swap_field(at, 4);
    std::size_t offset = 24;
    while (offset + 16 <= file.size()) {
        const std::uint32_t captured = file[offset + 8] | (file[offset + 9] << 8) | (file[offset + 10] << 16) |
                                       (std::uint32_t{file[offset + 11]} << 24);
        for (std::size_t field = 0; field < 16; field += 4) swap_field(offset + field, 4);
        offset += 16 + captured;
    }
    return out;
}

class TcpdumpFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(tcpdump_program)) GTEST_SKIP() << "tcpdump is not installed";
    }

    // tcpdump with only a PATH in its environment; its messages join its output.
    static testing::ProgramOutput run_tcpdump(const std::vector<std::string>& arguments) {
        return testing::run_program(
            tcpdump_program, arguments,
            {.environment = std::vector<std::string>{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, .errors_too = true});
    }

    std::string tcpdump_text(const std::filesystem::path& file, std::vector<std::string> options = {}) {
        std::vector<std::string> arguments = {"-n", "-tt", "-r", file.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const testing::ProgramOutput result = run_tcpdump(arguments);
        EXPECT_EQ(result.exit_code, 0) << result.output;
        // Drop tcpdump's "reading from file ..." line.
        return result.output.substr(result.output.find('\n') + 1);
    }

    Bytes tcpdump_rewrite(const std::filesystem::path& from, const std::string& name,
                          std::vector<std::string> options) {
        const std::filesystem::path to = folder_.path() / name;
        std::vector<std::string> arguments = {"-r", from.string(), "-w", to.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const testing::ProgramOutput result = run_tcpdump(arguments);
        EXPECT_EQ(result.exit_code, 0) << result.output;
        return read_file(to);
    }

    Json import_rows(const Bytes& file) {
        CaptureState state;
        const auto reply = import_pcap(state, base64_encode(file));
        EXPECT_TRUE(reply) << (reply ? "" : reply.error());
        return reply ? Json::parse(reply->text)["rows"] : Json();
    }

    TemporaryFolder folder_;
};

TEST_F(TcpdumpFiles, TcpdumpReadsOurExportAsTheSamePackets) {
    const Bytes original = sample_frames_file();
    write_file(folder_.path() / "original.pcap", original);
    CaptureState state;
    ASSERT_TRUE(import_pcap(state, base64_encode(original)));
    const auto exported = export_pcap(state, {1, 2, 3, 4, 5});
    ASSERT_TRUE(exported) << exported.error();
    write_file(folder_.path() / "exported.pcap", *base64_decode_canonical(exported->get<std::string>()));

    // The ARP frame was never a row, so it is not exported; tcpdump sees the other five unchanged.
    std::string expected;
    std::istringstream lines(tcpdump_text(folder_.path() / "original.pcap"));
    for (std::string line; std::getline(lines, line);)
        if (line.find("ARP") == std::string::npos) expected += line + "\n";
    const std::string seen = tcpdump_text(folder_.path() / "exported.pcap");
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), '\n'), 5);
    // The same bytes, as tcpdump prints them.
    EXPECT_EQ(tcpdump_text(folder_.path() / "exported.pcap", {"-x"}).size(),
              tcpdump_text(folder_.path() / "original.pcap", {"-x", "not", "arp"}).size());
}

TEST_F(TcpdumpFiles, FilesWrittenByTcpdumpImportWithTheSameRows) {
    const Bytes original = sample_frames_file();
    write_file(folder_.path() / "original.pcap", original);
    const Json expected = import_rows(original);
    ASSERT_EQ(expected.size(), 5u);

    const Bytes micro = tcpdump_rewrite(folder_.path() / "original.pcap", "micro.pcap", {});
    const Bytes nano = tcpdump_rewrite(folder_.path() / "original.pcap", "nano.pcap", {"--time-stamp-precision=nano"});
    ASSERT_GE(micro.size(), 24u);
    ASSERT_GE(nano.size(), 24u);
    EXPECT_EQ(Bytes(micro.begin(), micro.begin() + 4), (Bytes{0xd4, 0xc3, 0xb2, 0xa1}));
    EXPECT_EQ(Bytes(nano.begin(), nano.begin() + 4), (Bytes{0x4d, 0x3c, 0xb2, 0xa1}));
    for (const Bytes& file : {micro, nano, swapped(micro), swapped(nano)}) EXPECT_EQ(import_rows(file), expected);
    EXPECT_EQ(expected[0]["time"], 1700000000.000001);
    EXPECT_EQ(expected[4]["time"], 1700000004.123456);
}

TEST_F(TcpdumpFiles, RealCapturesImportAsTcpdumpReadsThem) {
    const std::filesystem::path seeds = std::filesystem::path(LARKSPAN_SOURCE_DIR) / "tests/fuzz/corpus/pcap_reader";
    Json first;
    for (const char* name : {"namespace-traffic-microseconds.pcap", "namespace-traffic-nanoseconds.pcap",
                             "namespace-traffic-big-endian.pcap"}) {
        SCOPED_TRACE(name);
        const Bytes file = read_file(seeds / name);
        ASSERT_FALSE(file.empty());
        const Json rows = import_rows(file);
        // tcpdump's count of IPv4 and IPv6 packets in the machine-order files.
        if (std::string(name).find("big-endian") == std::string::npos) {
            const std::string text = tcpdump_text(seeds / name, {"ip", "or", "ip6"});
            EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), rows.size());
        }
        if (first.is_null()) {
            first = rows;
            continue;
        }
        ASSERT_EQ(rows.size(), first.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (const char* key : {"id", "src", "dst", "srcPort", "dstPort", "protocol", "length", "head"})
                EXPECT_EQ(rows[i][key], first[i][key]) << i << " " << key;
    }
}

}  // namespace
}  // namespace lark
