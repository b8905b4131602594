#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "common/ip_address.h"

namespace lark {
namespace {

TEST(CommonIpAddress, ParsesAndWritesTheCanonicalForms) {
    struct Case {
        const char* text;
        const char* canonical;
        IpFamily family;
    };
    const Case cases[] = {
        {"10.0.0.1", "10.0.0.1", IpFamily::ipv4},
        {"255.255.255.255", "255.255.255.255", IpFamily::ipv4},
        {"2001:DB8:0:0:0:0:0:5", "2001:db8::5", IpFamily::ipv6},
        {"::", "::", IpFamily::ipv6},
        {"::ffff:10.0.0.1", "::ffff:10.0.0.1", IpFamily::ipv6},
    };
    for (const Case& c : cases) {
        const auto address = parse_ip_address(c.text);
        ASSERT_TRUE(address) << c.text;
        EXPECT_EQ(address->family, c.family);
        EXPECT_EQ(ip_address_text(*address), c.canonical);
    }
    EXPECT_EQ(parse_ip_address("10.0.0.1")->view().size(), 4u);
}

TEST(CommonIpAddress, RefusesShortenedOctalAndDecoratedForms) {
    for (const char* text : {"010.0.0.1", "10.1", "10.0.0", "167772161", "0x0a.0.0.1", "10.0.0.1 ", "[::1]",
                             "fe80::1%eth0", "", "::1::2", "host.example"})
        EXPECT_FALSE(parse_ip_address(text)) << text;
}

// What the C library reads from the text: the reference the reader must agree with.
std::optional<IpAddress> inet_pton_reading(const std::string& text) {
    IpAddress address;
    if (inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) return address;
    address.family = IpFamily::ipv6;
    if (inet_pton(AF_INET6, text.c_str(), address.bytes.data()) == 1) return address;
    return std::nullopt;
}

void expect_as_inet_pton(const std::string& text) {
    const auto ours = parse_ip_address(text);
    const auto reference = inet_pton_reading(text);
    ASSERT_EQ(ours.has_value(), reference.has_value()) << '"' << text << '"';
    if (ours) {
        ASSERT_EQ(*ours, *reference) << '"' << text << '"';
    }
}

TEST(CommonIpAddress, ReadsExactlyWhatInetPtonReads) {
    // The corners of both forms: "::" at either end, in the middle and twice, groups of five
    // digits, nine groups, an IPv4 tail where it fits and where it does not, leading zeros, parts
    // above 255, upper case.
    for (const char* text : {"::",
                             ":",
                             ":::",
                             "::1",
                             "1::",
                             "1:2:3:4:5:6:7::",
                             "::2:3:4:5:6:7:8",
                             "1:2:3:4:5:6:7:8::",
                             "::1:2:3:4:5:6:7:8",
                             "1:2:3:4:5:6:7:8",
                             "1:2:3:4:5:6:7:8:9",
                             "1:2:3:4:5:6:7",
                             "1::2::3",
                             "1:::2",
                             ":1::2",
                             "1::2:",
                             "12345::",
                             "0001:02:3::ABCD",
                             "::ffff:1.2.3.4",
                             "::1.2.3.4",
                             "1:2:3:4:5:6:1.2.3.4",
                             "1:2:3:4:5:6:7:1.2.3.4",
                             "1:2:3:4:5::1.2.3.4",
                             "::ffff:1.2.3",
                             "::ffff:1.2.3.4.5",
                             "::ffff:01.2.3.4",
                             "::ffff:256.2.3.4",
                             "::ffff:1.2.3.4:5",
                             "::a.2.3.4",
                             "::1234.1.1.1",
                             "1.2.3.4",
                             "0.0.0.0",
                             "00.0.0.0",
                             "255.255.255.255",
                             "256.0.0.0",
                             "1.2.3.",
                             ".1.2.3",
                             "1..2.3",
                             "1.2.3.4.",
                             "1.2.3.04",
                             "2001:db8::1 ",
                             " 2001:db8::1",
                             "fe80::1%1",
                             "g::1"})
        expect_as_inet_pton(text);
    std::string with_nul("1.2.3.4\0", 8);
    EXPECT_FALSE(parse_ip_address(with_nul));
    EXPECT_FALSE(parse_ip_address("1.2.3.4" + std::string(50, ' ')));

    // Texts made of the characters addresses are written with, and valid addresses with one
    // character added, removed or changed.
    std::mt19937 random(20240611);
    const std::string alphabet = "0123456789abcdefABCDEF:.:.:g";
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    for (int i = 0; i < 100'000; ++i) {
        std::string text;
        const std::size_t length = pick(41);
        for (std::size_t j = 0; j < length; ++j) text += alphabet[pick(alphabet.size())];
        expect_as_inet_pton(text);
    }
    for (int i = 0; i < 100'000; ++i) {
        IpAddress address;
        address.family = i % 3 == 0 ? IpFamily::ipv4 : IpFamily::ipv6;
        for (auto& byte : address.bytes) byte = pick(4) == 0 ? 0 : static_cast<std::uint8_t>(random());
        if (i % 7 == 0) address.bytes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4};
        std::string text = ip_address_text(address);
        expect_as_inet_pton(text);
        const std::size_t at = pick(text.size() + 1);
        switch (pick(3)) {
            case 0: text.insert(at, 1, alphabet[pick(alphabet.size())]); break;
            case 1:
                if (at < text.size()) text.erase(at, 1);
                break;
            default:
                if (at < text.size()) text[at] = alphabet[pick(alphabet.size())];
        }
        expect_as_inet_pton(text);
    }
}

IpAddress v6(const char* text) {
    IpAddress address;
    address.family = IpFamily::ipv6;
    inet_pton(AF_INET6, text, address.bytes.data());
    return address;
}

TEST(IpAddressText, WritesTheUsualForms) {
    IpAddress v4;
    v4.bytes = {192, 168, 0, 255};
    EXPECT_EQ(ip_address_text(v4), "192.168.0.255");
    v4.bytes = {0, 0, 0, 0};
    EXPECT_EQ(ip_address_text(v4), "0.0.0.0");

    const std::pair<const char*, const char*> cases[] = {
        {"::", "::"},
        {"::1", "::1"},
        {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // a single zero group stays
        {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},           // the longest run
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},     // the first of two equal runs
        {"fe80::1:0:0:2", "fe80::1:0:0:2"},
        {"1::", "1::"},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
        {"::102:304", "::102:304"},  // IPv4-compatible is not written dotted
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
    };
    for (const auto& [input, text] : cases) EXPECT_EQ(ip_address_text(v6(input)), text) << input;
}

TEST(IpAddressText, ComparesFamilyAndBytes) {
    IpAddress a;
    a.bytes = {10, 0, 0, 1};
    IpAddress b = a;
    b.bytes[10] = 7;  // beyond the four bytes of IPv4
    EXPECT_EQ(a, b);
    b.family = IpFamily::ipv6;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace lark
