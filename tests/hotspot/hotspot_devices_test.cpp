#include "hotspot/hotspot_devices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <thread>

#include "hotspot/arp_listing.h"
#include "support/test_app.h"

namespace lark {
namespace {

// What `arp -a` prints on Windows, with the cases the row rules must tell apart.
const char* const arp_sample =
    "\r\n"
    "  192.168.137.99        aa-aa-aa-aa-aa-aa     dynamic\r\n"
    "Interface: 192.168.1.10 --- 0x4\r\n"
    "  Internet Address      Physical Address      Type\r\n"
    "  192.168.1.1           00-11-22-33-44-55     dynamic\r\n"
    "  192.168.1.255         ff-ff-ff-ff-ff-ff     static\r\n"
    "\r\n"
    "Interface: 192.168.137.1 --- 0x12\r\n"
    "  Internet Address      Physical Address      Type\r\n"
    "  192.168.137.45        aa-bb-cc-dd-ee-ff     dynamic\r\n"
    "  192.168.137.46        aa:bb:cc:dd:ee:01     Dynamic\r\n"
    "  192.168.137.47        0a-bb-cc-dd-ee-02     DYNAMIC     extra words\r\n"
    "  192.168.137.48        aa-bb-cc-dd-ee-03     static\r\n"
    "  192.168.137.49        aa-bb-cc-dd-ee-04\r\n"
    "  192.168.137.50        a-bb-cc-dd-ee-05      dynamic\r\n"
    "  192.168.137.51        aabb.ccdd.ee06        dynamic\r\n"
    "  192.168.137.1         aa-bb-cc-dd-ee-07     dynamic\r\n"
    "  192.168.137.052       aa-bb-cc-dd-ee-08     dynamic\r\n"
    "  192.168.137.255       ff-ff-ff-ff-ff-ff     dynamic\r\n"
    "  224.0.0.251           01-00-5e-00-00-fb     dynamic\r\n"
    "  192.168.137.53        33-33-00-00-00-01     dynamic\r\n"
    "  192.168.137.54        aa-bb-cc-dd-ee-09     dynamisch\r\n"
    "Interface: 192.168.137.10 --- 0x13\r\n"
    "  192.168.137.60        aa-bb-cc-dd-ee-10     dynamic\r\n"
    "Interface:\r\n"
    "  192.168.137.61        aa-bb-cc-dd-ee-11     dynamic\r\n"
    "Interface: 192.168.137.1 --- 0x12\r\n"
    "  192.168.137.45        aa-bb-cc-dd-ee-ff     dynamic";

std::vector<std::string> row_texts(const std::vector<DeviceRow>& rows) {
    std::vector<std::string> texts;
    for (const auto& row : rows) texts.push_back(row.name + " " + row.ip + " " + row.mac);
    return texts;
}

TEST(HotspotDevices, CheckInterfaceAddresses) {
    for (const char* accepted :
         {"192.168.137.1", "10.0.0.1", "172.16.0.1", "172.31.255.1", "169.254.10.1", "192.168.0.0"})
        EXPECT_TRUE(is_private_ipv4(accepted)) << accepted;
    for (const char* not_private : {"8.8.8.8", "172.32.0.1", "172.15.0.1", "192.169.0.1", "127.0.0.1"}) {
        EXPECT_TRUE(is_strict_ipv4(not_private)) << not_private;
        EXPECT_FALSE(is_private_ipv4(not_private)) << not_private;
    }
    for (const char* not_ipv4 : {" 192.168.137.1", "192.168.137.01", "1.2.3.4.5", "1.2.3", "256.1.1.1", "1..2.3",
                                 "1.2.3.4 ", "a.b.c.d", "", "1.2.3.+4", "0001.2.3.4"})
        EXPECT_FALSE(is_strict_ipv4(not_ipv4)) << not_ipv4;
    EXPECT_TRUE(is_strict_ipv4("0.0.0.0"));
}

TEST(HotspotDevices, ReadTheRowsOfOneInterface) {
    const auto records = parse_arp_listing(arp_sample);
    EXPECT_EQ(
        row_texts(device_rows(records, "192.168.137.1")),
        (std::vector<std::string>{
            "Unnamed device 192.168.137.45 AA:BB:CC:DD:EE:FF", "Unnamed device 192.168.137.46 AA:BB:CC:DD:EE:01",
            "Unnamed device 192.168.137.47 0A:BB:CC:DD:EE:02", "Unnamed device 192.168.137.45 AA:BB:CC:DD:EE:FF"}));
    EXPECT_EQ(row_texts(device_rows(records, "192.168.1.10")),
              std::vector<std::string>{"Unnamed device 192.168.1.1 00:11:22:33:44:55"});
    EXPECT_EQ(row_texts(device_rows(records, "192.168.137.10")),
              std::vector<std::string>{"Unnamed device 192.168.137.60 AA:BB:CC:DD:EE:10"});
    EXPECT_TRUE(device_rows(records, "10.0.0.1").empty());
    // A listing whose type column is in another language lists nothing.
    EXPECT_TRUE(
        device_rows(parse_arp_listing("Interface: 192.168.137.1 --- 0x2\n 192.168.137.5 aa-bb-cc-dd-ee-ff dynamisch\n"),
                    "192.168.137.1")
            .empty());
    EXPECT_TRUE(parse_arp_listing("").empty());
    EXPECT_EQ(parse_arp_listing("Interface: \xFF\n1 2 3\n")[0].interface_address, "\xEF\xBF\xBD");
}

TEST(HotspotDevices, NormaliseMacTexts) {
    EXPECT_EQ(uppercase_mac_parts("aa-bb-cc-dd-ee-ff"), "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(uppercase_mac_parts("aa:bb-cc:dd-ee:0f"), "AA:BB:CC:DD:EE:0F");
    for (const char* bad : {"aa-bb-cc-dd-ee", "aa-bb-cc-dd-ee-ff-00", "a-bb-cc-dd-ee-ff", "aabb.ccdd.eeff",
                            "gg-bb-cc-dd-ee-ff", "aa--bb-cc-dd-ee", "", "aa-bb-cc-dd-ee-ff-"})
        EXPECT_FALSE(uppercase_mac_parts(bad)) << bad;
}

TEST(HotspotDevices, RefuseInterfacesThatAreNotPrivateAddresses) {
    EXPECT_EQ(list_hotspot_devices(std::string("192.168.137.01")).error(), "That is not an IPv4 address.");
    EXPECT_EQ(list_hotspot_devices(std::string(" 192.168.137.1")).error(), "That is not an IPv4 address.");
    EXPECT_EQ(list_hotspot_devices(std::string("1.2.3.4.5")).error(), "That is not an IPv4 address.");
    EXPECT_EQ(list_hotspot_devices(std::string("8.8.8.8")).error(), "Only private networks are read.");
    EXPECT_EQ(list_hotspot_devices(std::string("172.32.0.1")).error(), "Only private networks are read.");
    EXPECT_TRUE(list_hotspot_devices(std::string("172.31.255.1")));
    EXPECT_TRUE(list_hotspot_devices(std::string("169.254.10.1")));
}

TEST(HotspotDevices, ReadTheOptionalArgument) {
    testing::CommandCaller caller;
    for (const char* arguments :
         {"{}", R"({"interfaceIp":null})", R"({"interfaceIp":""})", R"({"interfaceIp":"10.0.0.1","x":1})"})
        EXPECT_TRUE(caller.reply("hotspot_devices", arguments)) << arguments;
    EXPECT_EQ(caller.reply("hotspot_devices", R"({"interfaceIp":"8.8.8.8"})").error(),
              "Only private networks are read.");
    EXPECT_EQ(caller.reply("hotspot_devices", R"({"interfaceIp":5})").error(),
              "invalid args `interfaceIp` for command `hotspot_devices`: invalid type: integer `5`, expected a string");
}

// A network namespace of the test's own with a veth pair and neighbour entries on the hotspot's
// address; removed at the end.
class HotspotNamespace {
public:
    HotspotNamespace() : name_("lark-hotspot-" + std::to_string(::getpid())) {
        ok_ = run("ip netns add " + name_) && ip("link add hs0 type veth peer name hs1") &&
              ip("addr add 192.168.137.1/24 dev hs0") && ip("addr add 10.20.0.1/24 dev hs0") && ip("link set hs0 up") &&
              ip("link set hs1 up") &&
              ip("neigh replace 192.168.137.45 lladdr aa:bb:cc:dd:ee:ff dev hs0 nud reachable") &&
              ip("neigh replace 192.168.137.46 lladdr 0a:bb:cc:dd:ee:01 dev hs0 nud stale") &&
              ip("neigh replace 192.168.137.47 lladdr aa:bb:cc:dd:ee:02 dev hs0 nud permanent") &&
              ip("neigh replace 192.168.137.255 lladdr ff:ff:ff:ff:ff:ff dev hs0 nud reachable");
    }
    ~HotspotNamespace() { run("ip netns delete " + name_ + " 2>/dev/null"); }
    bool ok() const { return ok_; }

    // Runs the function on a thread that has entered the namespace.
    template <class F>
    auto inside(F function) {
        return std::async(std::launch::async,
                          [this, function] {
                              const int fd = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
                              EXPECT_GE(fd, 0);
                              EXPECT_EQ(::setns(fd, CLONE_NEWNET), 0);
                              ::close(fd);
                              return function();
                          })
            .get();
    }

private:
    static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }
    bool ip(const std::string& arguments) { return run("ip -n " + name_ + " " + arguments); }
    std::string name_;
    bool ok_ = false;
};

TEST(HotspotDevices, ListTheDevicesOfANamespacesArpTable) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    HotspotNamespace network;
    ASSERT_TRUE(network.ok());
    const auto reply = network.inside([] { return list_hotspot_devices(std::nullopt); });
    ASSERT_TRUE(reply) << reply.error();
    // In the table's own order, which is the kernel's.
    std::vector<std::string> rows;
    for (const auto& row : *reply) rows.push_back(row.dump());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{
                        R"({"name":"Unnamed device","ip":"192.168.137.45","mac":"AA:BB:CC:DD:EE:FF"})",
                        R"({"name":"Unnamed device","ip":"192.168.137.46","mac":"0A:BB:CC:DD:EE:01"})"}));
    EXPECT_EQ(network.inside([] { return list_hotspot_devices(std::string("")); }), reply);
    // The same neighbours under the interface's other address; none under an address of no interface.
    EXPECT_EQ(network.inside([] { return list_hotspot_devices(std::string("10.20.0.1")); })->size(), 2u);
    EXPECT_EQ(network.inside([] { return list_hotspot_devices(std::string("10.30.0.1")); }).value(), Json::array());
}

}  // namespace
}  // namespace lark
