#include "capture/public_address.h"

#include <gtest/gtest.h>

namespace lark {
namespace {

TEST(LookupPublicAddress, ParsesOnlyWholeAddressTexts) {
    struct Case {
        const char* text;
        bool parses;
    };
    const Case cases[] = {
        {"8.8.8.8", true},
        {"2001:db8::1", true},
        {"::ffff:192.168.1.1", true},
        {"::", true},
        {" 1.1.1.1", false},
        {"1.1.1.1 ", false},
        {"[2001:db8::1]", false},
        {"fe80::1%eth0", false},
        {"1.1.1.1:80", false},
        {"10.0.0.0/8", false},
        {"1.2.3", false},
        {"256.1.1.1", false},
        {"word", false},
        {"", false},
        {"01.2.3.4", false},
        {"1:2:3:4:5:6:7:8:9", false},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_ip_address(c.text).has_value(), c.parses) << c.text;
}

TEST(LookupPublicAddress, TellsPublicAddressesFromTheRest) {
    struct Case {
        const char* text;
        bool is_public;
    };
    const Case cases[] = {
        {"172.15.0.1", true},
        {"172.32.0.1", true},
        {"172.16.0.1", false},
        {"172.31.255.255", false},
        {"100.64.0.1", true},
        {"0.1.2.3", true},
        {"240.0.0.1", true},
        {"255.255.255.254", true},
        {"255.255.255.255", false},
        {"0.0.0.0", false},
        {"10.1.2.3", false},
        {"127.0.0.1", false},
        {"192.168.1.1", false},
        {"169.254.1.1", false},
        {"224.0.0.1", false},
        {"239.255.255.255", false},
        {"8.8.8.8", true},
        {"::ffff:192.168.1.1", true},
        {"::1", false},
        {"::", false},
        {"ff02::1", false},
        {"fc00::1", false},
        {"fd12::1", false},
        {"fe80::1", false},
        {"febf::1", false},
        {"fec0::1", true},
        {"2001:4860::8888", true},
        {"::2", true},
    };
    for (const Case& c : cases) {
        const auto address = parse_ip_address(c.text);
        ASSERT_TRUE(address) << c.text;
        EXPECT_EQ(is_public_address(*address), c.is_public) << c.text;
    }
}

}  // namespace
}  // namespace lark
