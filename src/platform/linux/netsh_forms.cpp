#include "platform/linux/netsh_forms.h"

#include <net/if.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

#include "common/child_process.h"
#include "common/os_error.h"
#include "platform/linux/ip_program.h"
#include "platform/linux/tunnel_rules.h"

namespace lark {
namespace {

constexpr char resolvectl_program[] = "/usr/bin/resolvectl";
// systemd-resolved's own socket: where it is missing, resolved is not running.
constexpr char resolved_socket[] = "/run/systemd/resolve/io.systemd.Resolve";

std::string joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        if (!text.empty()) text += ' ';
        text += argument;
    }
    return text;
}

std::unexpected<Error> not_found(const std::vector<std::string>& arguments) {
    return fail("The following command was not found: " + joined(arguments) + ".");
}

std::unexpected<Error> not_valid(std::string_view argument) {
    return fail(std::string(argument) + " is not a valid argument for this command.");
}

std::optional<std::uint32_t> decimal(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The arguments of a form after its fixed words: each must be "key=value" with the key given.
class FormReader {
public:
    FormReader(const std::vector<std::string>& arguments, std::size_t first) : arguments_(arguments), next_(first) {}

    // The value of the next argument, which must be `key=...`.
    std::optional<std::string_view> value(std::string_view key) {
        examined_ = next_;
        if (next_ >= arguments_.size()) return std::nullopt;
        std::string_view argument = arguments_[next_];
        if (argument.size() <= key.size() || argument.substr(0, key.size()) != key || argument[key.size()] != '=')
            return std::nullopt;
        ++next_;
        return argument.substr(key.size() + 1);
    }
    // The next argument must be exactly `word`.
    bool word(std::string_view word) {
        examined_ = next_;
        if (next_ >= arguments_.size() || arguments_[next_] != word) return false;
        ++next_;
        return true;
    }
    bool finished() const { return next_ == arguments_.size(); }
    // The argument that the last read looked at (its value may have been refused after it).
    std::size_t examined() const { return examined_; }
    std::size_t next() const { return next_; }

private:
    const std::vector<std::string>& arguments_;
    std::size_t next_;
    std::size_t examined_ = 0;
};

std::optional<std::uint8_t> mask_length(std::string_view text) {
    const auto mask = parse_ip_address(text);
    if (!mask || mask->is_ipv6()) return std::nullopt;
    const std::uint32_t bits = (std::uint32_t{mask->bytes[0]} << 24) | (std::uint32_t{mask->bytes[1]} << 16) |
                               (std::uint32_t{mask->bytes[2]} << 8) | mask->bytes[3];
    const std::uint32_t inverted = ~bits;
    if ((inverted & (inverted + 1)) != 0) return std::nullopt;  // not contiguous ones
    return static_cast<std::uint8_t>(std::countl_one(bits));
}

IpAddress without_host_bits(IpAddress address, unsigned length) {
    const unsigned width = address.is_ipv6() ? 128 : 32;
    for (unsigned bit = length; bit < width; ++bit)
        address.bytes[bit / 8] = static_cast<std::uint8_t>(address.bytes[bit / 8] & ~(0x80 >> (bit % 8)));
    return address;
}

std::string prefix_text(const IpAddress& address, unsigned length) {
    return ip_address_text(address) + "/" + std::to_string(length);
}

// Reads the value of `key` as a decimal number into `into`.
bool read_decimal(FormReader& reader, std::string_view key, std::uint32_t& into) {
    const auto value = reader.value(key);
    const auto number = value ? decimal(*value) : std::nullopt;
    if (!number) return false;
    into = *number;
    return true;
}

// Reads the value of `key` as an interface index into the form.
bool read_index(FormReader& reader, std::string_view key, NetshForm& form) {
    return read_decimal(reader, key, form.interface_index);
}

bool read_address(FormReader& reader, NetshForm& form) {
    const auto value = reader.value("address");
    const auto address = value ? parse_ip_address(*value) : std::nullopt;
    if (!address || address->family != form.family) return false;
    form.address = *address;
    return true;
}

// Reads the value of `mask` (a dotted IPv4 mask) as the form's prefix length.
bool read_mask(FormReader& reader, NetshForm& form) {
    const auto value = reader.value("mask");
    const auto length = value ? mask_length(*value) : std::nullopt;
    if (!length) return false;
    form.prefix_length = *length;
    return true;
}

bool read_prefix(FormReader& reader, std::string_view key, NetshForm& form) {
    const auto value = reader.value(key);
    if (!value) return false;
    const std::size_t slash = value->find('/');
    if (slash == std::string_view::npos) return false;
    const auto address = parse_ip_address(value->substr(0, slash));
    const auto length = decimal(value->substr(slash + 1));
    const unsigned width = form.family == IpFamily::ipv4 ? 32 : 128;
    if (!address || address->family != form.family || !length || *length > width) return false;
    form.address = *address;
    form.prefix_length = static_cast<std::uint8_t>(*length);
    return true;
}

// The form, or in `refused` the position of the argument that does not fit (npos for a command
// that is not known at all; the size of the list for a missing argument).
std::optional<NetshForm> read_form(const std::vector<std::string>& arguments, std::size_t& refused) {
    refused = std::string::npos;
    if (arguments.size() < 4 || arguments[0] != "interface") return std::nullopt;
    NetshForm form;
    if (arguments[1] == "ipv6") form.family = IpFamily::ipv6;
    else if (arguments[1] != "ipv4") return std::nullopt;
    const bool ipv4 = form.family == IpFamily::ipv4;
    const std::string& verb = arguments[2];
    const std::string& object = arguments[3];
    FormReader reader(arguments, 4);
    bool complete = false;
    if (verb == "show" && object == "interface") {
        form.kind = NetshFormKind::show_interface;
        complete = read_index(reader, "interface", form);
    } else if (verb == "set" && object == "address" && ipv4) {
        form.kind = NetshFormKind::set_first_ipv4_address;
        complete = read_index(reader, "name", form) && reader.word("source=static") && read_address(reader, form) &&
                   read_mask(reader, form) && reader.word("store=active");
    } else if (verb == "add" && object == "address" && ipv4) {
        form.kind = NetshFormKind::add_ipv4_address;
        complete = read_index(reader, "name", form) && read_address(reader, form) && read_mask(reader, form) &&
                   reader.word("store=active");
    } else if (verb == "add" && object == "address") {
        form.kind = NetshFormKind::add_ipv6_address;
        complete = read_index(reader, "interface", form) && read_prefix(reader, "address", form) &&
                   reader.word("store=active");
    } else if (verb == "set" && object == "subinterface") {
        form.kind = NetshFormKind::set_mtu;
        complete = read_index(reader, "interface", form) && read_decimal(reader, "mtu", form.mtu) &&
                   reader.word("store=active");
    } else if (verb == "set" && object == "interface") {
        form.kind = NetshFormKind::set_metric;
        complete = read_index(reader, "interface", form) && reader.word("metric=1");
    } else if (verb == "add" && object == "route") {
        form.kind = NetshFormKind::add_route;
        complete = read_prefix(reader, "prefix", form) && read_index(reader, "interface", form) &&
                   reader.word(ipv4 ? "nexthop=0.0.0.0" : "nexthop=::") && reader.word("metric=0") &&
                   reader.word("store=active");
    } else if (verb == "set" && object == "dnsservers") {
        form.kind = NetshFormKind::set_dns_server;
        complete = read_index(reader, "name", form) && reader.word("source=static") && read_address(reader, form) &&
                   reader.word("validate=no");
    } else if (verb == "add" && object == "dnsservers") {
        form.kind = NetshFormKind::add_dns_server;
        complete = read_index(reader, "name", form) && read_address(reader, form) && reader.word("validate=no");
    } else {
        return std::nullopt;
    }
    if (!complete) {
        refused = reader.examined();
        return std::nullopt;
    }
    if (!reader.finished()) {
        refused = reader.next();
        return std::nullopt;
    }
    return form;
}

LinuxAction ip(std::vector<std::string> arguments) {
    LinuxAction action;
    action.arguments = std::move(arguments);
    return action;
}

std::string family_option(IpFamily family) { return family == IpFamily::ipv4 ? "-4" : "-6"; }

EnvironmentEntries tool_environment() {
    return {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C", "SYSTEMD_COLORS=0", "SYSTEMD_PAGER=cat"};
}

// The program's answer as netsh gives it: one output with the errors first.
Result<NetshAnswer> run_tool(const ChildProgram& child) {
    LARK_TRY(const ChildOutcome outcome, run_child(child));
    return NetshAnswer{outcome.exit_code.value_or(1), outcome.errors + outcome.output};
}

Result<NetshAnswer> run_tool(const char* program, std::vector<std::string> arguments) {
    return run_tool(ChildProgram{program, std::move(arguments), tool_environment(), std::nullopt});
}

bool resolved_is_running() {
    std::error_code error;
    return std::filesystem::exists(resolvectl_program, error) && std::filesystem::exists(resolved_socket, error);
}

// resolved names links by index in its own network namespace (the first process's): from any
// other namespace the index would name another link.
bool in_resolved_namespace() {
    struct stat own {};
    struct stat first {};
    return ::stat("/proc/thread-self/ns/net", &own) == 0 && ::stat("/proc/1/ns/net", &first) == 0 &&
           own.st_dev == first.st_dev && own.st_ino == first.st_ino;
}

Result<NetshAnswer> change_dns_servers(const LinuxAction& action) {
    // Without resolved the runner sets the servers in the resolver file itself (resolver_file.h).
    if (!resolved_serves_here()) return NetshAnswer{};
    LARK_TRY(const NetshAnswer current, run_tool(resolvectl_program, {"dns", action.interface_name}));
    if (current.exit_code != 0) return current;
    std::vector<std::string> arguments{"dns", action.interface_name};
    for (std::string& entry : dns_servers_after(parse_resolvectl_dns(current.output), action.address,
                                                action.kind == LinuxActionKind::set_dns_servers))
        arguments.push_back(std::move(entry));
    LARK_TRY(const NetshAnswer set, run_tool(resolvectl_program, std::move(arguments)));
    if (set.exit_code != 0) return set;
    // The routing domain "~." sends every query to this link's servers, not to the other links'
    // as well; and the link is made the default route for names.
    LARK_TRY(const NetshAnswer domain, run_tool(resolvectl_program, resolved_routing_arguments(action.interface_name)));
    if (domain.exit_code != 0) return domain;
    return run_tool(resolvectl_program, {"default-route", action.interface_name, "yes"});
}

NetshAnswer write_ipv6_mtu(const LinuxAction& action) {
    const std::filesystem::path path = std::filesystem::path("/proc/sys/net/ipv6/conf") / action.interface_name / "mtu";
    std::ofstream file(path);
    if (file) file << action.value << '\n';
    if (file) file.flush();
    if (!file)
        return NetshAnswer{1, "Could not set the IPv6 MTU of " + action.interface_name + " to " + action.value + ": " +
                                  last_os_error_text()};
    return NetshAnswer{};
}

Result<NetshAnswer> run_action(const LinuxAction& action) {
    switch (action.kind) {
        case LinuxActionKind::run_ip: return run_tool(ip_program(action.arguments));
        case LinuxActionKind::write_ipv6_mtu: return write_ipv6_mtu(action);
        case LinuxActionKind::set_dns_servers:
        case LinuxActionKind::add_dns_server: return change_dns_servers(action);
    }
    return NetshAnswer{1, "Unknown action."};
}

// A DNS server entry's address without the port, zone or server name resolvectl may show.
std::optional<IpAddress> entry_address(std::string_view entry) {
    entry = entry.substr(0, entry.find('#'));
    if (!entry.empty() && entry.front() == '[') {
        const std::size_t close = entry.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        entry = entry.substr(1, close - 1);
    }
    entry = entry.substr(0, entry.find('%'));
    return parse_ip_address(entry);
}

}  // namespace

bool resolved_serves_here() { return resolved_is_running() && in_resolved_namespace(); }

std::vector<std::string> resolved_routing_arguments(std::string_view interface_name) {
    return {"domain", std::string(interface_name), "~."};
}

Result<NetshForm> parse_netsh_form(const std::vector<std::string>& arguments) {
    std::size_t refused = std::string::npos;
    if (auto form = read_form(arguments, refused)) return *form;
    // A known command with an argument it cannot take names that argument, as netsh does.
    if (refused < arguments.size()) return not_valid(arguments[refused]);
    return not_found(arguments);
}

Result<std::vector<LinuxAction>> linux_actions(const NetshForm& form, std::string_view interface_name) {
    const std::string name(interface_name);
    switch (form.kind) {
        case NetshFormKind::show_interface:
        case NetshFormKind::set_metric: return std::vector<LinuxAction>{};
        case NetshFormKind::set_first_ipv4_address:
            return std::vector<LinuxAction>{ip({"-4", "address", "flush", "dev", name}),
                                            ip({"-4", "address", "add", prefix_text(form.address, form.prefix_length),
                                                "dev", name, "noprefixroute"})};
        case NetshFormKind::add_ipv4_address:
        case NetshFormKind::add_ipv6_address:
            return std::vector<LinuxAction>{
                ip({family_option(form.family), "address", "add", prefix_text(form.address, form.prefix_length), "dev",
                    name, "noprefixroute"})};
        case NetshFormKind::set_mtu: {
            if (form.family == IpFamily::ipv4)
                return std::vector<LinuxAction>{ip({"link", "set", "dev", name, "mtu", std::to_string(form.mtu)})};
            if (form.mtu < ipv6_minimum_mtu)
                return fail("IPv6 needs an MTU of at least 1280, so Linux has turned IPv6 off on " + name + " (MTU " +
                            std::to_string(form.mtu) + ").");
            LinuxAction action;
            action.kind = LinuxActionKind::write_ipv6_mtu;
            action.interface_name = name;
            action.value = std::to_string(form.mtu);
            return std::vector<LinuxAction>{action};
        }
        case NetshFormKind::add_route: {
            const IpAddress network = without_host_bits(form.address, form.prefix_length);
            std::vector<LinuxAction> actions;
            for (auto& arguments : tunnel_route_commands(form.family, ip_address_text(network), form.prefix_length,
                                                         name, form.interface_index))
                actions.push_back(ip(std::move(arguments)));
            // Only another tunnel has the same main rule: the two would route the same prefix.
            actions.back().exists_text =
                "Another tunnel already routes " + prefix_text(network, form.prefix_length) + ".";
            return actions;
        }
        case NetshFormKind::set_dns_server:
        case NetshFormKind::add_dns_server: {
            LinuxAction action;
            action.kind = form.kind == NetshFormKind::set_dns_server ? LinuxActionKind::set_dns_servers
                                                                     : LinuxActionKind::add_dns_server;
            action.interface_name = name;
            action.address = form.address;
            return std::vector<LinuxAction>{action};
        }
    }
    return std::vector<LinuxAction>{};
}

std::vector<std::string> dns_servers_after(std::vector<std::string> current, const IpAddress& server, bool replace) {
    std::vector<std::string> servers;
    for (std::string& entry : current) {
        const auto address = entry_address(entry);
        if (address && address->family == server.family && (replace || *address == server)) continue;
        servers.push_back(std::move(entry));
    }
    servers.push_back(ip_address_text(server));
    return servers;
}

std::vector<std::string> parse_resolvectl_dns(std::string_view output) {
    std::vector<std::string> servers;
    const std::size_t colon = output.find("): ");
    if (colon == std::string_view::npos) return servers;
    std::string_view rest = output.substr(colon + 3);
    rest = rest.substr(0, rest.find('\n'));
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const std::size_t end = std::min(rest.find_first_of(" \t"), rest.size());
        servers.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    return servers;
}

Result<NetshAnswer> run_netsh_form(const std::vector<std::string>& arguments) {
    const auto form = parse_netsh_form(arguments);
    if (!form) return NetshAnswer{1, form.error().text()};
    char name[IF_NAMESIZE] = {};
    if (::if_indextoname(form->interface_index, name) == nullptr)
        return NetshAnswer{1, "The interface " + std::to_string(form->interface_index) + " was not found."};
    const auto actions = linux_actions(*form, name);
    if (!actions) return NetshAnswer{1, actions.error().text()};
    for (const LinuxAction& action : *actions) {
        LARK_TRY(NetshAnswer answer, run_action(action));
        if (answer.exit_code != 0 && !action.exists_text.empty() &&
            answer.output.find("File exists") != std::string::npos)
            answer.output = action.exists_text;
        if (answer.exit_code != 0) return answer;
    }
    return NetshAnswer{};
}

}  // namespace lark
