#include "platform/linux/netsh_forms.h"

#include "platform/linux/tunnel_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lark {
namespace {

using Arguments = std::vector<std::string>;

struct FormCase {
    Arguments arguments;
    std::vector<Arguments> ip;  // the `ip` argument lists, in order
};

// The `ip` argument lists of a route form: the route in the tunnel's table, the rule that sends
// the prefix there, and the rule before it through which the main table's longer routes still win.
std::vector<Arguments> route_actions(const std::string& family, const std::string& prefix, const std::string& length,
                                     const std::string& priority, const std::string& main_priority) {
    return {{family, "route", "add", prefix, "dev", "lark0", "table", "1279983623"},
            {family, "rule", "add", "to", prefix, "lookup", "1279983623", "priority", priority, "protocol", "76"},
            {family, "rule", "add", "to", prefix, "lookup", "main", "suppress_prefixlength", length, "priority",
             main_priority, "protocol", "76"}};
}

// Every form that the tunnel set-up issues, on the interface "lark0", and what Linux does.
TEST(NetshForms, EachFormHasItsLinuxActions) {
    const std::vector<FormCase> cases = {
        {{"interface", "ipv4", "show", "interface", "interface=7"}, {}},
        {{"interface", "ipv6", "show", "interface", "interface=7"}, {}},
        {{"interface", "ipv4", "set", "address", "name=7", "source=static", "address=10.0.0.2", "mask=255.255.255.0",
          "store=active"},
         {{"-4", "address", "flush", "dev", "lark0"},
          {"-4", "address", "add", "10.0.0.2/24", "dev", "lark0", "noprefixroute"}}},
        {{"interface", "ipv4", "add", "address", "name=7", "address=10.0.0.3", "mask=255.255.255.255", "store=active"},
         {{"-4", "address", "add", "10.0.0.3/32", "dev", "lark0", "noprefixroute"}}},
        {{"interface", "ipv4", "add", "address", "name=7", "address=10.0.0.3", "mask=0.0.0.0", "store=active"},
         {{"-4", "address", "add", "10.0.0.3/0", "dev", "lark0", "noprefixroute"}}},
        {{"interface", "ipv6", "add", "address", "interface=7", "address=fd00::2/64", "store=active"},
         {{"-6", "address", "add", "fd00::2/64", "dev", "lark0", "noprefixroute"}}},
        {{"interface", "ipv4", "set", "subinterface", "interface=7", "mtu=1420", "store=active"},
         {{"link", "set", "dev", "lark0", "mtu", "1420"}}},
        {{"interface", "ipv4", "set", "interface", "interface=7", "metric=1"}, {}},
        {{"interface", "ipv6", "set", "interface", "interface=7", "metric=1"}, {}},
        {{"interface", "ipv4", "add", "route", "prefix=10.1.2.3/8", "interface=7", "nexthop=0.0.0.0", "metric=0",
          "store=active"},
         route_actions("-4", "10.0.0.0/8", "8", "5241", "5240")},
        {{"interface", "ipv4", "add", "route", "prefix=128.0.0.0/1", "interface=7", "nexthop=0.0.0.0", "metric=0",
          "store=active"},
         route_actions("-4", "128.0.0.0/1", "1", "5255", "5254")},
        {{"interface", "ipv6", "add", "route", "prefix=fd01::1:2/64", "interface=7", "nexthop=::", "metric=0",
          "store=active"},
         route_actions("-6", "fd01::/64", "64", "5129", "5128")},
    };
    for (const FormCase& c : cases) {
        const auto form = parse_netsh_form(c.arguments);
        ASSERT_TRUE(form) << c.arguments[2] << " " << c.arguments[3] << ": " << form.error().text();
        EXPECT_EQ(form->interface_index, 7u);
        const auto actions = linux_actions(*form, "lark0");
        ASSERT_TRUE(actions);
        ASSERT_EQ(actions->size(), c.ip.size()) << c.arguments[3];
        for (std::size_t i = 0; i < c.ip.size(); ++i) {
            EXPECT_EQ((*actions)[i].kind, LinuxActionKind::run_ip);
            EXPECT_EQ((*actions)[i].arguments, c.ip[i]);
        }
    }
}

TEST(NetshForms, OnlyTheMainRuleOfARouteNamesAConflictWithAnotherTunnel) {
    const auto form = parse_netsh_form({"interface", "ipv4", "add", "route", "prefix=0.0.0.0/1", "interface=7",
                                        "nexthop=0.0.0.0", "metric=0", "store=active"});
    ASSERT_TRUE(form);
    const auto actions = linux_actions(*form, "lark0");
    ASSERT_TRUE(actions);
    ASSERT_EQ(actions->size(), 3u);
    // The same prefix twice in one tunnel fails on the route itself, as Windows refuses it.
    EXPECT_EQ((*actions)[0].exists_text, "");
    EXPECT_EQ((*actions)[2].exists_text, "Another tunnel already routes 0.0.0.0/1.");
}

// Rules as `ip -N -j rule show` lists them: ours carry protocol 76.
TEST(TunnelRules, StaleRulesAreThoseOfGoneInterfacesAndTheMainRulesNoOneNeeds) {
    const std::string live = std::to_string(tunnel_route_table(7));
    const std::string gone = std::to_string(tunnel_route_table(9));
    const std::string listing =
        R"([{"priority":0,"src":"all","table":"255"},)"
        R"({"priority":5190,"src":"all","dst":"10.0.0.0","dstlen":8,"table":"254","suppress_prefixlen":8,"protocol":"76"},)"
        R"({"priority":5191,"src":"all","dst":"10.0.0.0","dstlen":8,"table":")" +
        live +
        R"(","protocol":"76"},)"
        R"({"priority":5254,"src":"all","dst":"0.0.0.0","dstlen":1,"table":"254","suppress_prefixlen":1,"protocol":"76"},)"
        R"({"priority":5255,"src":"all","dst":"0.0.0.0","dstlen":1,"table":")" +
        gone +
        R"(","protocol":"76"},)"
        R"({"priority":5256,"src":"all","dst":"0.0.0.0","dstlen":1,"table":"254","protocol":"4"},)"
        R"({"priority":32766,"src":"all","table":"254"}])";
    const auto rules = parse_tunnel_rules(listing, IpFamily::ipv4);
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(rules[1], (TunnelRule{IpFamily::ipv4, 5191, "10.0.0.0", 8, tunnel_route_table(7)}));
    // Interface 7 lives, 9 is gone: its tunnel rule goes, then the main rule of 0.0.0.0/1.
    const auto stale = stale_tunnel_rules(rules, [](std::uint32_t index) { return index == 7; });
    ASSERT_EQ(stale.size(), 2u);
    EXPECT_EQ(stale[0], rules[3]);
    EXPECT_EQ(stale[1], rules[2]);
    EXPECT_EQ(delete_rule_command(stale[1]), (Arguments{"-4", "rule", "del", "to", "0.0.0.0/1", "priority", "5254",
                                                        "table", "254", "protocol", "76"}));
    EXPECT_TRUE(stale_tunnel_rules(rules, [](std::uint32_t) { return true; }).empty());
    EXPECT_TRUE(parse_tunnel_rules("not json", IpFamily::ipv6).empty());
    // Longer prefixes are decided first.
    EXPECT_LT(tunnel_rule_priority(32), tunnel_rule_priority(24));
    EXPECT_LT(tunnel_rule_priority(128), tunnel_rule_priority(64));
}

// What iproute2 6.1 writes for host prefixes: no "dstlen" (a /32 or /128 is implied), and for a
// rule to every destination not even "dst". Those rules are ours all the same and must be found,
// or a one-host route of a stopped tunnel stays behind and refuses its next start.
TEST(TunnelRules, RulesWithoutAPrefixLengthAreHostRulesOfTheirFamily) {
    const std::string table = std::to_string(tunnel_route_table(9));
    const std::string ipv4 =
        R"([{"priority":0,"src":"all","table":"255"},)"
        R"({"priority":5192,"src":"all","dst":"198.18.70.3","table":"254","suppress_prefixlen":32,"protocol":"76"},)"
        R"({"priority":5193,"src":"all","dst":"198.18.70.3","table":")" +
        table +
        R"(","protocol":"76"},)"
        R"({"priority":5201,"src":"all","dst":"10.0.0.0","dstlen":8,"table":"254","suppress_prefixlen":8,"protocol":"76"},)"
        R"({"priority":5449,"src":"all","table":")" +
        table +
        R"(","protocol":"76"},)"
        R"({"priority":32766,"src":"all","table":"254"},{"priority":32767,"src":"all","table":"253"}])";
    const auto rules = parse_tunnel_rules(ipv4, IpFamily::ipv4);
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(rules[0], (TunnelRule{IpFamily::ipv4, 5192, "198.18.70.3", 32, 254}));
    EXPECT_EQ(rules[1], (TunnelRule{IpFamily::ipv4, 5193, "198.18.70.3", 32, tunnel_route_table(9)}));
    EXPECT_EQ(rules[2], (TunnelRule{IpFamily::ipv4, 5201, "10.0.0.0", 8, 254}));
    EXPECT_EQ(rules[3], (TunnelRule{IpFamily::ipv4, 5449, "0.0.0.0", 0, tunnel_route_table(9)}));
    EXPECT_EQ(delete_rule_command(rules[0]), (Arguments{"-4", "rule", "del", "to", "198.18.70.3/32", "priority", "5192",
                                                        "table", "254", "protocol", "76"}));
    // Interface 9 is gone: every rule of it goes, the host rules with the others.
    EXPECT_EQ(stale_tunnel_rules(rules, [](std::uint32_t) { return false; }).size(), 4u);

    const std::string ipv6 =
        R"([{"priority":0,"src":"all","table":"255"},)"
        R"({"priority":5000,"src":"all","dst":"fd00:100::7","table":"254","suppress_prefixlen":128,"protocol":"76"},)"
        R"({"priority":5001,"src":"all","dst":"fd00:100::7","table":")" +
        table +
        R"(","protocol":"76"},)"
        R"({"priority":5128,"src":"all","dst":"fd18::","dstlen":64,"table":")" +
        table + R"(","protocol":"76"},{"priority":32766,"src":"all","table":"254"}])";
    const auto rules6 = parse_tunnel_rules(ipv6, IpFamily::ipv6);
    ASSERT_EQ(rules6.size(), 3u);
    EXPECT_EQ(rules6[0], (TunnelRule{IpFamily::ipv6, 5000, "fd00:100::7", 128, 254}));
    EXPECT_EQ(rules6[1], (TunnelRule{IpFamily::ipv6, 5001, "fd00:100::7", 128, tunnel_route_table(9)}));
    EXPECT_EQ(rules6[2], (TunnelRule{IpFamily::ipv6, 5128, "fd18::", 64, tunnel_route_table(9)}));
    EXPECT_EQ(delete_rule_command(rules6[1]),
              (Arguments{"-6", "rule", "del", "to", "fd00:100::7/128", "priority", "5001", "table",
                         std::to_string(tunnel_route_table(9)), "protocol", "76"}));

    // A length past the family's widest, or a destination that is not text, is not a rule of ours.
    EXPECT_TRUE(parse_tunnel_rules(R"([{"priority":5000,"dst":"10.0.0.1","dstlen":33,"table":"254","protocol":"76"},)"
                                   R"({"priority":5000,"dst":7,"table":"254","protocol":"76"}])",
                                   IpFamily::ipv4)
                    .empty());
}

TEST(NetshForms, IPv6MtuGoesToItsSysctlAndIsRefusedBelow1280) {
    const auto form =
        parse_netsh_form({"interface", "ipv6", "set", "subinterface", "interface=7", "mtu=1420", "store=active"});
    ASSERT_TRUE(form);
    const auto actions = linux_actions(*form, "lark0");
    ASSERT_TRUE(actions);
    ASSERT_EQ(actions->size(), 1u);
    EXPECT_EQ((*actions)[0].kind, LinuxActionKind::write_ipv6_mtu);
    EXPECT_EQ((*actions)[0].interface_name, "lark0");
    EXPECT_EQ((*actions)[0].value, "1420");

    const auto low =
        parse_netsh_form({"interface", "ipv6", "set", "subinterface", "interface=7", "mtu=1279", "store=active"});
    ASSERT_TRUE(low);
    const auto refused = linux_actions(*low, "lark0");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "IPv6 needs an MTU of at least 1280, so Linux has turned IPv6 off on lark0 (MTU 1279).");
}

TEST(NetshForms, DnsFormsGoToResolved) {
    const std::pair<Arguments, LinuxActionKind> cases[] = {
        {{"interface", "ipv4", "set", "dnsservers", "name=7", "source=static", "address=192.0.2.53", "validate=no"},
         LinuxActionKind::set_dns_servers},
        {{"interface", "ipv6", "add", "dnsservers", "name=7", "address=2001:db8::53", "validate=no"},
         LinuxActionKind::add_dns_server},
    };
    for (const auto& [arguments, kind] : cases) {
        const auto form = parse_netsh_form(arguments);
        ASSERT_TRUE(form);
        const auto actions = linux_actions(*form, "lark0");
        ASSERT_TRUE(actions);
        ASSERT_EQ(actions->size(), 1u);
        EXPECT_EQ((*actions)[0].kind, kind);
        EXPECT_EQ((*actions)[0].interface_name, "lark0");
        EXPECT_EQ(ip_address_text((*actions)[0].address), arguments[arguments.size() - 2].substr(8));
    }
    // With the servers the link gets the routing domain "~.", so resolved asks no other link.
    EXPECT_EQ(resolved_routing_arguments("lark0"), (Arguments{"domain", "lark0", "~."}));
}

TEST(NetshForms, UnknownFormsAndBadValuesAnswerLikeNetsh) {
    const std::pair<Arguments, std::string> cases[] = {
        {{"interface", "ipv4", "delete", "route", "prefix=10.0.0.0/8"},
         "The following command was not found: interface ipv4 delete route prefix=10.0.0.0/8."},
        {{"interface", "ipv4", "show", "interface"},
         "The following command was not found: interface ipv4 show interface."},
        {{"advfirewall", "reset"}, "The following command was not found: advfirewall reset."},
        {{"interface", "ipx", "show", "interface", "interface=7"},
         "The following command was not found: interface ipx show interface interface=7."},
        {{}, "The following command was not found: ."},
        {{"interface", "ipv4", "set", "address", "name=7", "source=static", "address=10.0.0.2", "mask=255.0.255.0",
          "store=active"},
         "mask=255.0.255.0 is not a valid argument for this command."},
        {{"interface", "ipv4", "set", "subinterface", "interface=7", "mtu=12x", "store=active"},
         "mtu=12x is not a valid argument for this command."},
        {{"interface", "ipv4", "add", "route", "prefix=fd00::/8", "interface=7", "nexthop=0.0.0.0", "metric=0",
          "store=active"},
         "prefix=fd00::/8 is not a valid argument for this command."},
        {{"interface", "ipv4", "add", "route", "prefix=10.0.0.0/8", "interface=7", "nexthop=10.0.0.1", "metric=0",
          "store=active"},
         "nexthop=10.0.0.1 is not a valid argument for this command."},
        {{"interface", "ipv4", "show", "interface", "interface=-1"},
         "interface=-1 is not a valid argument for this command."},
        {{"interface", "ipv4", "show", "interface", "interface=7", "extra"},
         "extra is not a valid argument for this command."},
    };
    for (const auto& [arguments, output] : cases) {
        const auto form = parse_netsh_form(arguments);
        ASSERT_FALSE(form) << output;
        EXPECT_EQ(form.error().text(), output);
    }
}

TEST(NetshForms, DnsServerListsPerFamily) {
    const IpAddress v4 = parse_ip_address("192.0.2.53").value();
    const IpAddress v6 = parse_ip_address("2001:db8::53").value();
    using List = std::vector<std::string>;
    EXPECT_EQ(dns_servers_after({}, v4, true), (List{"192.0.2.53"}));
    EXPECT_EQ(dns_servers_after({"198.51.100.1", "2001:db8::1"}, v4, true), (List{"2001:db8::1", "192.0.2.53"}));
    EXPECT_EQ(dns_servers_after({"198.51.100.1", "2001:db8::1"}, v4, false),
              (List{"198.51.100.1", "2001:db8::1", "192.0.2.53"}));
    EXPECT_EQ(dns_servers_after({"192.0.2.53", "2001:db8::1"}, v4, false), (List{"2001:db8::1", "192.0.2.53"}));
    EXPECT_EQ(dns_servers_after({"198.51.100.1#dns.example", "[2001:db8::1]:53", "2001:db8::2%3"}, v6, true),
              (List{"198.51.100.1#dns.example", "2001:db8::53"}));
}

TEST(NetshForms, ReadsResolvectlDnsOutput) {
    using List = std::vector<std::string>;
    EXPECT_EQ(parse_resolvectl_dns("Link 5 (lark0): 192.0.2.53 2001:db8::53\n"), (List{"192.0.2.53", "2001:db8::53"}));
    EXPECT_EQ(parse_resolvectl_dns("Link 5 (lark0):\n"), List{});
    EXPECT_EQ(parse_resolvectl_dns(""), List{});
    EXPECT_EQ(parse_resolvectl_dns("Link 9 (a b): 1.1.1.1#one.one  \t 9.9.9.9\nLink 10 (x): 8.8.8.8\n"),
              (List{"1.1.1.1#one.one", "9.9.9.9"}));
}

}  // namespace
}  // namespace lark
