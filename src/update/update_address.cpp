#include "update/update_address.h"

#include <cstdint>

#include "common/ascii.h"
#include "common/utf8.h"

namespace lark {
namespace {

constexpr std::uint32_t default_https_port = 443;

struct Authority {
    std::string host;
    std::string_view port;  // as written; empty when none
};

std::optional<Authority> url_authority(std::string_view url) {
    if (!is_valid_utf8(url)) return std::nullopt;
    url = trim_white_space(url);
    if (!url.starts_with("https://") && !url.starts_with("HTTPS://")) return std::nullopt;
    url.remove_prefix(8);
    const std::string_view authority = url.substr(0, url.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    // A bracketed IPv6 literal keeps its colons; otherwise the host ends at the first ":".
    std::size_t host_end = authority.find(':');
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host_end = authority.find(':', close);
    }
    Authority result{lower_ascii(authority.substr(0, host_end)), {}};
    if (result.host.empty()) return std::nullopt;
    if (host_end != std::string_view::npos) result.port = authority.substr(host_end + 1);
    return result;
}

// The port as a number; 443 when none is written; empty when it is not a port.
std::optional<std::uint32_t> port_number(std::string_view written) {
    if (written.empty()) return default_https_port;
    std::uint32_t value = 0;
    for (char c : written) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return value;
}

}  // namespace

std::string choose_update_address(const std::optional<std::string>& environment_value,
                                  std::string_view built_in_address) {
    if (!environment_value) return std::string(built_in_address);
    const std::string_view value(*environment_value);
    if (!is_valid_utf8(value)) return std::string(built_in_address);
    const std::string_view trimmed = trim_white_space(value);
    if (!lower_ascii(trimmed.substr(0, 8)).starts_with("https://")) return std::string(built_in_address);
    return std::string(trimmed);
}

std::optional<std::string> update_url_host(std::string_view url) {
    auto authority = url_authority(url);
    if (!authority) return std::nullopt;
    return std::move(authority->host);
}

bool same_update_host(std::string_view a, std::string_view b) {
    const auto first = url_authority(a);
    const auto second = url_authority(b);
    if (!first || !second || first->host != second->host) return false;
    const auto first_port = port_number(first->port);
    const auto second_port = port_number(second->port);
    return first_port && second_port && *first_port == *second_port;
}

}  // namespace lark
