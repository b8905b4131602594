#include "capture/adapters.h"

#include <gtest/gtest.h>

namespace lark {
namespace {

IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    IpAddress address;
    address.bytes = {a, b, c, d};
    return address;
}

TEST(CaptureAdapters, ListsTheConnectedAdapterFirst) {
    const std::vector<CaptureDevice> devices = {
        {"eth0", std::nullopt, {v4(10, 0, 0, 2)}},
        {"wlan0", "Wireless", {v4(192, 168, 1, 20)}},
        {"lo", "", {v4(127, 0, 0, 1)}},
    };
    const auto entries = adapter_entries(devices, v4(192, 168, 1, 20));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "wlan0");
    EXPECT_TRUE(entries[0].connected);
    EXPECT_EQ(entries[1].name, "eth0");
    EXPECT_EQ(entries[1].description, "eth0");  // no description: the name
    EXPECT_EQ(entries[2].description, "");      // an empty one is kept
    EXPECT_FALSE(entries[2].connected);

    const auto offline = adapter_entries(devices, std::nullopt);
    EXPECT_EQ(offline[0].name, "eth0");
    EXPECT_EQ(offline[1].name, "wlan0");
    for (const auto& entry : offline) EXPECT_FALSE(entry.connected);

    // Each entry carries its device's own addresses, as the page compares them with packet ends.
    IpAddress link_local;
    link_local.family = IpFamily::ipv6;
    link_local.bytes = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    const std::vector<CaptureDevice> two_families = {{"eth0", std::nullopt, {v4(10, 0, 0, 2), link_local}}};
    EXPECT_EQ(adapter_entries(two_families, std::nullopt)[0].addresses,
              (std::vector<std::string>{"10.0.0.2", "fe80::2"}));

    IpAddress other_family = v4(192, 168, 1, 20);
    other_family.family = IpFamily::ipv6;
    EXPECT_FALSE(adapter_entries(devices, other_family)[0].connected);
}

TEST(CaptureAdapters, WritesEntriesInKeyOrder) {
    EXPECT_EQ(adapter_entries_json({{"eth0", "eth0", true, {"10.0.0.2", "fd77::2"}}}).dump(),
              R"([{"name":"eth0","description":"eth0","connected":true,"addresses":["10.0.0.2","fd77::2"]}])");
}

}  // namespace
}  // namespace lark
