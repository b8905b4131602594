#include <gtest/gtest.h>

#include "scan/arp_line.h"
#include "scan/scan_network.h"
#include "scan/scan_target.h"

namespace lark {
namespace {

constexpr const char* not_private =
    "Scanning works only on a private home or office network. This computer is not on one.";
constexpr const char* bad_range = "That is not a valid address range.";
constexpr const char* too_wide = "Use a range of /24 or smaller (at most 256 addresses).";
constexpr const char* other_network = "You can only scan the network this computer is on.";
constexpr const char* edge =
    "That address is the network's first or last address, not a device. Pick a device address.";

struct PlanCase {
    std::optional<std::string> own;
    std::optional<int> prefix;
    const char* target;
    const char* network_or_error;  // "N/p" on success
    std::size_t count;
    const char* first;
    const char* last;
};

TEST(ScanPlan, OwnNetworkAndTargetRules) {
    const PlanCase cases[] = {
        {"192.168.1.23", 24, "", "192.168.1.0/24", 254, "192.168.1.1", "192.168.1.254"},
        {"192.168.1.23", 24, "  ", "192.168.1.0/24", 254, "192.168.1.1", "192.168.1.254"},
        {"10.0.5.7", 16, "", "10.0.5.0/24", 254, "10.0.5.1", "10.0.5.254"},
        {"172.20.0.9", std::nullopt, "", "172.20.0.0/24", 254, "172.20.0.1", "172.20.0.254"},
        {"192.168.1.23", 26, "", "192.168.1.0/26", 62, "192.168.1.1", "192.168.1.62"},
        {"192.168.1.23", 32, "",
         "The connected network adapter has a single-address network (typical of a VPN or "
         "tunnel), so there is nothing to scan. Disconnect the VPN, or connect to your home "
         "or office network.",
         0, "", ""},
        {"192.168.1.23", 31, "",
         "The connected network adapter has a single-address network (typical of a VPN or "
         "tunnel), so there is nothing to scan. Disconnect the VPN, or connect to your home "
         "or office network.",
         0, "", ""},
        {std::nullopt, std::nullopt, "",
         "Could not tell which network this computer is on. Check that you are connected.", 0, "", ""},
        {"100.64.1.2", 24, "", not_private, 0, "", ""},
        {"8.8.4.4", 24, "", not_private, 0, "", ""},
        {"172.32.0.1", 24, "", not_private, 0, "", ""},
        {"fe80::1", 24, "", not_private, 0, "", ""},
        {"192.168.1.23", 24, "192.168.1.64/26", "192.168.1.0/24", 62, "192.168.1.65", "192.168.1.126"},
        {"192.168.1.23", 24, " 192.168.1.64 / +26 ", "192.168.1.0/24", 62, "192.168.1.65", "192.168.1.126"},
        {"192.168.1.23", 24, "192.168.1.0/31", "192.168.1.0/24", 1, "192.168.1.1", "192.168.1.1"},
        {"192.168.1.23", 24, "192.168.1.7/32", "192.168.1.0/24", 1, "192.168.1.7", "192.168.1.7"},
        {"192.168.1.23", 24, "192.168.1.9", "192.168.1.0/24", 1, "192.168.1.9", "192.168.1.9"},
        {"192.168.1.23", 24, "192.168.1.255", edge, 0, "", ""},
        {"192.168.1.23", 24, "192.168.1.0", edge, 0, "", ""},
        {"192.168.1.23", 24, "192.168.2.0/24", other_network, 0, "", ""},
        {"192.168.1.23", 24, "192.168.2.5", other_network, 0, "", ""},
        {"192.168.1.23", 24, "192.168.1.0/23", too_wide, 0, "", ""},
        {"192.168.1.23", 24, "192.168.1.0/33", too_wide, 0, "", ""},
        {"192.168.1.23", 24, "192.168.1.0/300", bad_range, 0, "", ""},
        {"192.168.1.23", 24, "192.168.1.0/x", bad_range, 0, "", ""},
        {"192.168.1.23", 24, "192.168.1.0/99999999999999999999", bad_range, 0, "", ""},
        {"192.168.1.23", 24, "192.168.1.0/-1", bad_range, 0, "", ""},
        {"192.168.1.23", 24, "192.168.1.0/", bad_range, 0, "", ""},
        {"192.168.1.23", 24, "router/24", bad_range, 0, "", ""},
        {"192.168.1.23", 24, "router", "That is not a valid address.", 0, "", ""},
        {"192.168.1.23", 24, "192.168.01.9", "That is not a valid address.", 0, "", ""},
        {"192.168.1.23", 24, "192.168.1.256", "That is not a valid address.", 0, "", ""},
    };
    for (const auto& c : cases) {
        const auto plan = plan_scan(c.own, c.prefix, c.target);
        const std::string label = std::string(c.own.value_or("(none)")) + " [" + c.target + "]";
        if (c.count == 0) {
            ASSERT_FALSE(plan) << label;
            EXPECT_EQ(plan.error(), c.network_or_error) << label;
            continue;
        }
        ASSERT_TRUE(plan) << label << ": " << plan.error();
        EXPECT_EQ(ipv4_text(plan->network) + "/" + std::to_string(plan->prefix), c.network_or_error) << label;
        ASSERT_EQ(plan->hosts.size(), c.count) << label;
        EXPECT_EQ(ipv4_text(plan->hosts.front()), c.first) << label;
        EXPECT_EQ(ipv4_text(plan->hosts.back()), c.last) << label;
    }
}

TEST(ArpLine, ReadsOnlyDeviceLinesWithARealMac) {
    const struct {
        const char* line;
        const char* address;  // nullptr: nothing
        const char* mac;
    } cases[] = {
        {"  192.168.1.1           a4-5e-60-c1-22-33     dynamic   ", "192.168.1.1", "a4-5e-60-c1-22-33"},
        {"  192.168.1.20          A4-5E-60-C1-22-34     static\r", "192.168.1.20", "A4-5E-60-C1-22-34"},
        {"192.168.1.21 a4:5e:60:c1:22:35 dynamic", "192.168.1.21", "a4:5e:60:c1:22:35"},
        {"  192.168.1.255         ff-ff-ff-ff-ff-ff     static", nullptr, nullptr},
        {"  192.168.1.30          00-00-00-00-00-00     invalid", nullptr, nullptr},
        {"  192.168.1.31          00:00:00:00:00:00", nullptr, nullptr},
        {"  192.168.1.32          a4-5e-60-c1-22-36     InVaLiD", nullptr, nullptr},
        {"Interface: 192.168.1.23 --- 0x5", nullptr, nullptr},
        {"  Internet Address      Physical Address      Type", nullptr, nullptr},
        {"  192.168.1.33          a4-5e-60-c1-22", nullptr, nullptr},
        {"  192.168.1.34          a4-5e-60-c1-22-3", nullptr, nullptr},
        {"  192.168.1.35          a4-5e:60-c1-22-33", nullptr, nullptr},
        {"  192.168.1.36          g4-5e-60-c1-22-33     dynamic", nullptr, nullptr},
        {"  192.168.1.37", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto entry = parse_arp_line(c.line);
        if (!c.address) {
            EXPECT_FALSE(entry) << c.line;
            continue;
        }
        ASSERT_TRUE(entry) << c.line;
        EXPECT_EQ(ipv4_text(entry->address), c.address);
        EXPECT_EQ(entry->mac, c.mac);
    }
    EXPECT_EQ(keep_hex_digits("a4-5E:xz09"), "a45E09");
}

}  // namespace
}  // namespace lark
