#include "capture/capture_filter.h"

#include <gtest/gtest.h>

namespace lark {
namespace {

TEST(CaptureFilter, AcceptsWordsNumbersAddressesAndMacs) {
    const char* accepted[] = {"tcp port 443",
                              "host 192.168.1.1 and (udp or icmp)",
                              "ether host 00:11:22:33:44:55",
                              "ip6 host fe80::1",
                              "len >= 100",
                              "tcp[13] & 2 = 2",
                              ""};
    for (const char* filter : accepted) EXPECT_TRUE(check_capture_filter(filter)) << filter;
    const char* refused[] = {"net 10.0.0.0/8", "portrange 1-100", "not tcp and !udp", "len < 100",
                             "a | b",          "caf\xc3\xa9",     "tcp\tport"};
    for (const char* filter : refused) EXPECT_FALSE(check_capture_filter(filter)) << filter;
}

TEST(CaptureFilter, TrimsAndLimitsTheFilter) {
    EXPECT_EQ(capture_filter_to_compile(std::nullopt).value(), std::nullopt);
    EXPECT_EQ(capture_filter_to_compile("   ").value(), std::nullopt);
    EXPECT_EQ(capture_filter_to_compile("\xc2\xa0 udp \t\n").value(), "udp");
    EXPECT_EQ(capture_filter_to_compile(std::string(600, 'a')).value(), std::string(600, 'a'));
    EXPECT_EQ(capture_filter_to_compile(std::string(601, 'a')).error(), "That capture filter is not valid.");
    EXPECT_EQ(capture_filter_to_compile("net 10.0.0.0/8").error(), "That capture filter is not valid.");
}

}  // namespace
}  // namespace lark
