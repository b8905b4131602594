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

}  // namespace
}  // namespace lark
