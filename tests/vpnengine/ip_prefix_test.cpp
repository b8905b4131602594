#include <gtest/gtest.h>

#include "vpnengine/ip_prefix.h"

namespace lark {
namespace {

IpAddress address(std::string_view text) { return parse_ip_address(text).value(); }

TEST(VpnengineIpPrefix, ParsesAddressesWithAndWithoutLength) {
    struct Case {
        const char* text;
        const char* address;
        int length;
    };
    const Case cases[] = {
        {"10.0.0.0/8", "10.0.0.0", 8},
        {"10.0.0.0/+8", "10.0.0.0", 8},
        {"10.0.0.0/08", "10.0.0.0", 8},
        {"10.1.2.3/24", "10.1.2.3", 24},  // host bits are kept
        {"10.0.0.1", "10.0.0.1", 32},
        {"0.0.0.0/0", "0.0.0.0", 0},
        {"192.168.1.1/32", "192.168.1.1", 32},
        {"::/0", "::", 0},
        {"fd00::2/64", "fd00::2", 64},
        {"2001:db8::5", "2001:db8::5", 128},
        {"::ffff:1.2.3.4/128", "::ffff:1.2.3.4", 128},
        {"10.0.0.0/0000000008", "10.0.0.0", 8},
    };
    for (const Case& c : cases) {
        const auto prefix = parse_address_prefix(c.text);
        ASSERT_TRUE(prefix) << c.text;
        EXPECT_EQ(prefix->address, address(c.address)) << c.text;
        EXPECT_EQ(prefix->length, c.length) << c.text;
    }
}

TEST(VpnengineIpPrefix, RefusesWhatIsNotAPrefix) {
    for (const char* text : {"10.0.0.0/33",
                             "10.0.0.0/",
                             "10.0.0.0/-8",
                             "10.0.0.0/abc",
                             "10.0.0.0/+",
                             "10.0.0.0/++8",
                             "10.0.0.0/8/8",
                             "10.0.0.0/ 8",
                             "10.0.0.0/256",
                             "10.0.0.0/4294967304",
                             "::/129",
                             "",
                             "/8",
                             "010.0.0.1",
                             "10.0.0",
                             "10.0.0.0.0",
                             "host.example/24",
                             "[::1]/128",
                             "fe80::1%eth0/64",
                             " 10.0.0.0/8",
                             "10.0.0.0/8 "})
        EXPECT_FALSE(parse_address_prefix(text)) << text;
    EXPECT_FALSE(parse_address_prefix(std::string_view("10.0.0.1\0/8", 11)));
}

TEST(VpnengineIpPrefix, ContainsComparesTheFirstBits) {
    struct Case {
        const char* prefix;
        const char* address;
        bool contained;
    };
    const Case cases[] = {
        {"10.0.0.0/8", "10.255.1.2", true},
        {"10.0.0.0/8", "11.0.0.0", false},
        {"10.1.2.3/8", "10.9.9.9", true},  // host bits of the prefix do not matter
        {"0.0.0.0/0", "203.0.113.5", true},
        {"0.0.0.0/0", "::1", false},  // families differ
        {"::/0", "10.0.0.1", false},
        {"::/0", "2001:db8::1", true},
        {"198.51.100.6/31", "198.51.100.7", true},
        {"198.51.100.6/32", "198.51.100.7", false},
        {"172.16.0.0/12", "172.31.255.255", true},
        {"172.16.0.0/12", "172.32.0.0", false},
        {"fe80::/10", "febf::1", true},
        {"fe80::/10", "fec0::1", false},
        {"2001:db8::5/128", "2001:db8::5", true},
        {"2001:db8::5/127", "2001:db8::4", true},
        {"2001:db8::5/128", "2001:db8::4", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(prefix_contains(*parse_address_prefix(c.prefix), address(c.address)), c.contained)
            << c.prefix << " " << c.address;
}

}  // namespace
}  // namespace lark
