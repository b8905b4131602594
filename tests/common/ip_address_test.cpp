#include <arpa/inet.h>
#include <gtest/gtest.h>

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
