#include "platform/linux/arp_program.h"

#include <gtest/gtest.h>

#include <sstream>

#include "hotspot/arp_listing.h"
#include "scan/arp_line.h"
#include "scan/ipv4.h"

namespace lark {
namespace {

const char* const proc_net_arp =
    "IP address       HW type     Flags       HW address            Mask     Device\n"
    "192.168.137.45   0x1         0x2         aa:bb:cc:dd:ee:ff     *        hs0\n"
    "192.168.137.46   0x1         0x6         aa:bb:cc:dd:ee:01     *        hs0\n"
    "192.168.137.47   0x1         0x0         00:00:00:00:00:00     *        hs0\n"
    "10.1.1.1         0x1         0x2         aa:bb:cc:dd:ee:02     *        eth9\n"
    "10.1.1.2         0x1         0xZ         aa:bb:cc:dd:ee:03     *        hs0\n"
    "short line\n";

TEST(LinuxArpProgram, ListsTheKernelTableAsTheArpProgramDoes) {
    const InterfaceAddresses addresses{{"hs0", {"192.168.137.1", "10.20.0.1"}}, {"lo", {"127.0.0.1"}}};
    // Each neighbour under every address of its interface; eth9 has none, a bad flag is no entry.
    const std::string rows =
        "  Internet Address      Physical Address      Type\n"
        "  192.168.137.45        aa:bb:cc:dd:ee:ff     dynamic\n"
        "  192.168.137.46        aa:bb:cc:dd:ee:01     static\n"
        "  192.168.137.47        00:00:00:00:00:00     invalid\n";
    EXPECT_EQ(arp_listing_from_proc_net_arp(proc_net_arp, addresses),
              "\nInterface: 192.168.137.1 --- hs0\n" + rows + "\nInterface: 10.20.0.1 --- hs0\n" + rows);
    EXPECT_EQ(arp_listing_from_proc_net_arp("", addresses), "");
}

TEST(LinuxArpProgram, ItsListingReadsThroughBothListingParsers) {
    const InterfaceAddresses addresses{{"hs0", {"192.168.137.1"}}};
    const std::string listing = arp_listing_from_proc_net_arp(proc_net_arp, addresses);

    // The hotspot's devices: records under the interface's address.
    std::vector<ArpRecord> neighbours;
    for (const auto& record : parse_arp_listing(listing))
        if (record.ip != "Internet") neighbours.push_back(record);  // the column heading
    ASSERT_EQ(neighbours.size(), 3u);
    EXPECT_EQ(neighbours[0].interface_address, "192.168.137.1");
    EXPECT_EQ(neighbours[0].ip, "192.168.137.45");
    EXPECT_EQ(neighbours[0].mac, "aa:bb:cc:dd:ee:ff");
    EXPECT_EQ(neighbours[0].type, "dynamic");
    EXPECT_EQ(neighbours[1].type, "static");
    EXPECT_EQ(neighbours[2].type, "invalid");

    // The scan: one entry a complete row, the incomplete one left out.
    std::vector<std::string> scanned;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        if (auto entry = parse_arp_line(line)) scanned.push_back(ipv4_text(entry->address) + " " + entry->mac);
    EXPECT_EQ(scanned,
              (std::vector<std::string>{"192.168.137.45 aa:bb:cc:dd:ee:ff", "192.168.137.46 aa:bb:cc:dd:ee:01"}));
}

TEST(LinuxArpProgram, ReadsTheTableOfThisNamespace) {
    auto listing = run_arp_program();
    ASSERT_TRUE(listing) << listing.error();
    auto addresses = read_interface_addresses();
    ASSERT_TRUE(addresses) << addresses.error();
    EXPECT_EQ(addresses->at("lo").front(), "127.0.0.1");
}

}  // namespace
}  // namespace lark
