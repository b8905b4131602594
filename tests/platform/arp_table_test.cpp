#include "platform/linux/arp_table.h"

#include <gtest/gtest.h>

namespace lark {
namespace {

TEST(LinuxArpTable, ReadsProcNetArp) {
    const char* const text =
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "192.168.137.45   0x1         0x2         aa:bb:cc:dd:ee:ff     *        hs0\n"
        "192.168.137.46   0x1         0x6         aa:bb:cc:dd:ee:01     *        hs0\n"
        "192.168.137.47   0x1         0x0         00:00:00:00:00:00     *        hs0\n"
        "10.1.1.1         0x1         0x2         aa:bb:cc:dd:ee:02     *        eth9\n"
        "10.1.1.2         0x1         0xZ         aa:bb:cc:dd:ee:03     *        hs0\n"
        "short line\n";
    const InterfaceAddresses addresses{{"hs0", {"192.168.137.1", "10.20.0.1"}}, {"lo", {"127.0.0.1"}}};
    const auto records = parse_proc_net_arp(text, addresses);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].interface_address, "192.168.137.1");
    EXPECT_EQ(records[0].ip, "192.168.137.45");
    EXPECT_EQ(records[0].mac, "aa:bb:cc:dd:ee:ff");
    EXPECT_EQ(records[0].type, "dynamic");
    EXPECT_EQ(records[1].interface_address, "10.20.0.1");
    EXPECT_EQ(records[2].type, "static");
    EXPECT_EQ(records[2].ip, "192.168.137.46");
    EXPECT_TRUE(parse_proc_net_arp("", addresses).empty());
}

TEST(LinuxArpTable, ReadsTheTableOfThisNamespace) {
    auto records = read_arp_table();
    ASSERT_TRUE(records) << records.error();
    auto addresses = read_interface_addresses();
    ASSERT_TRUE(addresses) << addresses.error();
    EXPECT_EQ(addresses->at("lo").front(), "127.0.0.1");
}

}  // namespace
}  // namespace lark
