#include "hotspot/adapters.h"

#include <gtest/gtest.h>

namespace lark {
namespace {

std::vector<std::string> names(const std::vector<AdapterRow>& rows) {
    std::vector<std::string> list;
    for (const auto& row : rows) list.push_back(row.name);
    return list;
}

AdapterRow row(std::string name, bool connected, std::optional<std::string> ipv4 = std::nullopt,
               std::string description = "", bool is_virtual = false) {
    return AdapterRow{std::move(name), std::move(description), connected, is_virtual, std::move(ipv4)};
}

TEST(HotspotAdapters, ReadTheAdapterListAnswer) {
    auto rows = parse_adapter_rows(
        R"([{"name":"Wi-Fi","description":"Intel","connected":true,"virtual":false,"ipv4":"192.168.1.5"},
            {"name":null,"description":"dropped"},
            {"name":"Ethernet","description":null,"connected":"yes","virtual":1,"ipv4":null},
            "not an object",
            {"name":"ethernet","ipv4":7}])");
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(names(*rows), (std::vector<std::string>{"Ethernet", "ethernet", "Wi-Fi"}));
    EXPECT_EQ(adapter_row_json((*rows)[0]),
              Json::parse(R"({"name":"Ethernet","description":"","connected":false,"isVirtual":false,"ipv4":null})"));
    EXPECT_EQ(adapter_row_json((*rows)[2]).dump(),
              R"({"name":"Wi-Fi","description":"Intel","connected":true,"isVirtual":false,"ipv4":"192.168.1.5"})");
    EXPECT_EQ(parse_adapter_rows("").value().size(), 0u);
    EXPECT_EQ(parse_adapter_rows("{").error(), "Windows gave an answer this app could not read.");
}

TEST(HotspotAdapters, SortForSharing) {
    std::vector<AdapterRow> rows{row("Wi-Fi", true), row("Ethernet 2", false),
                                 row("vEthernet (Default Switch)", true, {}, "", true), row("Ethernet", true)};
    sort_for_sharing(rows);
    EXPECT_EQ(names(rows), (std::vector<std::string>{"Ethernet", "Wi-Fi", "vEthernet (Default Switch)", "Ethernet 2"}));

    // Names equal when lower-cased keep their order; the full lower-case mapping is used.
    std::vector<AdapterRow> unicode{row("\xC3\x84 2", true), row("\xC3\xA4 1", true), row("Z", true),
                                    row("\xC4\xB0x", true), row("i", true)};
    sort_for_sharing(unicode);
    EXPECT_EQ(names(unicode), (std::vector<std::string>{"i", "\xC4\xB0x", "Z", "\xC3\xA4 1", "\xC3\x84 2"}));
}

TEST(HotspotAdapters, ReadShareRows) {
    EXPECT_EQ(parse_share_row(Json::parse(R"({"name":"Ethernet","role":"public"})"))->role, "public");
    EXPECT_FALSE(parse_share_row(Json::parse(R"({"name":"Ethernet"})")));
    EXPECT_FALSE(parse_share_row(Json::parse(R"({"name":null,"role":"private"})")));
    EXPECT_FALSE(parse_share_row(Json::parse(R"([1])")));
}

TEST(HotspotAdapters, ScoreCandidatesForTheHotspotAdapter) {
    const std::vector<AdapterRow> snapshot{
        row("Ethernet", true, "192.168.1.5"), row("Wi-Fi", true, "10.0.0.2"),
        row("Local Area Connection* 9", true, "192.168.137.1", "Microsoft Wi-Fi Direct Virtual Adapter #2")};
    struct Case {
        AdapterRow candidate;
        std::optional<int> score;
    };
    const Case cases[] = {
        {row("Local Area Connection* 3", true, "192.168.137.1"), 5},
        {row("Ethernet 3", true), 1},
        {row("Ethernet 3", true, "192.168.137.1"), 3},
        {row("Local Area Connection* 3", true), 3},
        {row("Adapter", true, std::nullopt, "Microsoft Wi-Fi Direct Virtual Adapter"), 4},
        {row("Local Area Connection* 4", true, "192.168.137.1", "Microsoft WI-FI DIRECT VIRTUAL Adapter"), 8},
        {row("Local Area Connection* 9", true, "192.168.137.1", "Microsoft Wi-Fi Direct Virtual Adapter #2"), 8},
        {row("Old", false, "192.168.137.1"), std::nullopt},
        {row("Ethernet", true, "192.168.1.5"), std::nullopt},  // the public adapter
        {row("Wi-Fi", true, "10.0.0.2"), std::nullopt},        // unchanged, no marks
        {row("Wi-Fi", true, "10.0.0.3"), 1},                   // its address changed
    };
    for (const auto& c : cases)
        EXPECT_EQ(hotspot_adapter_score(c.candidate, "Ethernet", snapshot), c.score) << c.candidate.name;

    // An unchanged row with both marks counts from 4.
    const std::vector<AdapterRow> before{row("Direct", true, "192.168.137.1", "Wi-Fi Direct Virtual")};
    EXPECT_EQ(hotspot_adapter_score(before[0], "Ethernet", before), 6);
}

TEST(HotspotAdapters, PickTheBestCandidate) {
    const std::vector<AdapterRow> none;
    EXPECT_EQ(best_hotspot_adapter({row("Ethernet 3", true)}, "Ethernet", none), std::nullopt);
    EXPECT_EQ(best_hotspot_adapter({row("Ethernet", true, "192.168.137.1")}, "Ethernet", none), std::nullopt);
    EXPECT_EQ(
        best_hotspot_adapter({row("B", true, {}, "Wi-Fi Direct Virtual"), row("A", true, {}, "Wi-Fi Direct Virtual")},
                             "Ethernet", none),
        "A");
    EXPECT_EQ(
        best_hotspot_adapter({row("AB", true, {}, "Wi-Fi Direct Virtual"), row("A", true, {}, "Wi-Fi Direct Virtual")},
                             "Ethernet", none),
        "A");
    EXPECT_EQ(best_hotspot_adapter(
                  {row("Z", true, "192.168.137.1", "Wi-Fi Direct Virtual"), row("A", true, {}, "Wi-Fi Direct Virtual")},
                  "Ethernet", none),
              "Z");
}

TEST(HotspotAdapters, CheckPairsBeforeSharing) {
    const std::vector<AdapterRow> adapters{row("Ethernet", true), row("Wi-Fi", true)};
    const std::string choose = "Choose both a public and a private adapter.";
    struct Case {
        std::string public_name;
        std::string private_name;
        std::vector<AdapterRow> list;
        bool sharing_on;
        std::string text;
    };
    const Case cases[] = {
        {"", "Wi-Fi", adapters, false, choose},
        {"Ethernet", "", adapters, false, choose},
        {"Wi-Fi", "Wi-Fi", adapters, false, "The public and private adapter must be different."},
        {"Gone", "Missing", adapters, false, "The adapter \"Gone\" was not found. Refresh the list."},
        {"Ethernet", "Missing", adapters, false, "The adapter \"Missing\" was not found. Refresh the list."},
        {"ethernet", "Wi-Fi", adapters, false, "The adapter \"ethernet\" was not found. Refresh the list."},
        {"Ethernet", "Wi-Fi", {}, false, "The adapter \"Ethernet\" was not found. Refresh the list."},
        {"Ethernet", "Wi-Fi", adapters, true,
         "Internet sharing is already on. Press Reset (or turn it off in Windows) before changing adapters."},
        {"Ethernet", "Wi-Fi", adapters, false, ""},
    };
    for (const auto& c : cases) {
        const auto checked = check_sharing_pair(c.public_name, c.private_name, c.list, c.sharing_on);
        EXPECT_EQ(checked ? std::string() : checked.error().text(), c.text) << c.public_name << " " << c.private_name;
    }
}

}  // namespace
}  // namespace lark
