#include "vpnconf/tunnel_name.h"

#include <gtest/gtest.h>

namespace lark {
namespace {

TEST(TunnelName, AcceptsOnlyShortPlainNamesThatAreNotDeviceNames) {
    const std::pair<std::string, bool> cases[] = {
        {"home", true},
        {"a", true},
        {"Work_VPN=+.-1", true},
        {std::string(32, 'a'), true},
        {std::string(33, 'a'), false},
        {"", false},
        {"has space", false},
        {"slash/name", false},
        {"caf\xc3\xa9", false},
        {"con", false},
        {"CON", false},
        {"con.conf", false},
        {"Aux.x.y", false},
        {"nul", false},
        {"prn", false},
        {"com1", false},
        {"LPT9", false},
        {"com0", true},
        {"com10", true},
        {"console", true},
        {".conf", true},
        {"x.con", true},
    };
    for (const auto& [name, valid] : cases) EXPECT_EQ(is_valid_tunnel_name(name), valid) << name;
}

}  // namespace
}  // namespace lark
