#pragma once
// The few netsh commands that the tunnel runner issues, with their Linux meaning: each form is
// read into a record, turned into a list of Linux actions (pure, so it can be checked as a
// table), and run through `ip` (an argument vector, never a shell), the IPv6 sysctl files and
// systemd-resolved's resolvectl. Where resolved does not serve, the runner takes over the
// resolver file itself (resolver_file.h). The answer is an exit code
// and an output, as netsh gives them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/ip_address.h"
#include "common/result.h"

namespace lark {

enum class NetshFormKind {
    show_interface,          // interface <f> show interface interface=N
    set_first_ipv4_address,  // interface ipv4 set address name=N source=static address=A mask=M store=active
    add_ipv4_address,        // interface ipv4 add address name=N address=A mask=M store=active
    add_ipv6_address,        // interface ipv6 add address interface=N address=A/L store=active
    set_mtu,                 // interface <f> set subinterface interface=N mtu=U store=active
    set_metric,              // interface <f> set interface interface=N metric=1
    add_route,               // interface <f> add route prefix=A/L interface=N nexthop=0.0.0.0|:: metric=0 store=active
    set_dns_server,          // interface <f> set dnsservers name=N source=static address=A validate=no
    add_dns_server,          // interface <f> add dnsservers name=N address=A validate=no
};

struct NetshForm {
    NetshFormKind kind = NetshFormKind::show_interface;
    IpFamily family = IpFamily::ipv4;
    std::uint32_t interface_index = 0;
    IpAddress address;               // addresses, route prefixes and DNS servers
    std::uint8_t prefix_length = 0;  // addresses and routes
    std::uint32_t mtu = 0;           // set_mtu
};

// The record of one argument list, or the output text of a netsh that does not know it (it
// holds "The following command was not found" or "is not a valid argument").
Result<NetshForm> parse_netsh_form(const std::vector<std::string>& arguments);

// IPv6 refuses a link MTU below this; Linux then removes IPv6 from the link.
inline constexpr std::uint32_t ipv6_minimum_mtu = 1280;

enum class LinuxActionKind {
    run_ip,           // /usr/sbin/ip with `arguments`
    write_ipv6_mtu,   // `value` into /proc/sys/net/ipv6/conf/<interface>/mtu
    set_dns_servers,  // resolvectl: this family's servers become `address` (replace) or gain it
    add_dns_server,
};

struct LinuxAction {
    LinuxActionKind kind = LinuxActionKind::run_ip;
    std::vector<std::string> arguments;  // run_ip
    std::string interface_name;          // write_ipv6_mtu and the DNS actions
    std::string value;                   // write_ipv6_mtu
    IpAddress address;                   // the DNS actions
    // When set, the output of a run_ip that fails because its object exists already.
    std::string exists_text;
};

// The Linux actions of one form on the interface of that name, in order: addresses without a
// prefix route, routes with their host bits cleared (in the tunnel's own table with their two
// rules, tunnel_rules.h), the link MTU for IPv4 and the IPv6 MTU for IPv6. The interface metric has no Linux
// counterpart (routes carry their own). The error is the output of a netsh that refuses the values (an IPv6 MTU below
// 1280).
Result<std::vector<LinuxAction>> linux_actions(const NetshForm& form, std::string_view interface_name);

// The DNS servers of one link after setting (replace) or adding one server of its family.
// Entries of the other family, and entries that are not plain addresses, stay.
std::vector<std::string> dns_servers_after(std::vector<std::string> current, const IpAddress& server, bool replace);

// True when systemd-resolved runs and serves the calling thread's network namespace: the DNS
// forms then set the link's servers there; otherwise they do nothing and the runner takes over
// the resolver file.
bool resolved_serves_here();

// The resolvectl arguments that route every name to the tunnel link's servers.
std::vector<std::string> resolved_routing_arguments(std::string_view interface_name);

// The servers that `resolvectl dns <interface>` lists ("Link 5 (name): 192.0.2.53 ...").
std::vector<std::string> parse_resolvectl_dns(std::string_view output);

struct NetshAnswer {
    int exit_code = 0;
    std::string output;
};

// Runs one form in the calling thread's network namespace. The error is the system's text when
// a program could not be started at all.
Result<NetshAnswer> run_netsh_form(const std::vector<std::string>& arguments);

}  // namespace lark
