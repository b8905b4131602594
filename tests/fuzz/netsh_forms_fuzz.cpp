// Our netsh layer on arbitrary argument lists (one argument per line) and the reader of
// resolvectl's DNS listing on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/netsh_forms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        arguments.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (const auto form = lark::parse_netsh_form(arguments)) (void)lark::linux_actions(*form, "lark0");
    const auto servers = lark::parse_resolvectl_dns(text);
    const auto server = lark::parse_ip_address("192.0.2.53");
    if (server) (void)lark::dns_servers_after(servers, *server, size % 2 == 0);
    return 0;
}
