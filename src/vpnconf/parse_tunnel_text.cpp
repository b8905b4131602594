#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/ascii.h"
#include "common/utf8.h"
#include "vpnconf/tunnel_fields.h"
#include "vpnconf/tunnel_lines.h"
#include "vpnconf/tunnel_text.h"

namespace lark {
namespace {

std::string with_line_number(const std::string& message, std::size_t line_number) {
    return "Line " + std::to_string(line_number) + ": " + message;
}

constexpr std::size_t longest_setting_name = 32;

constexpr const char* command_refused_text =
    " runs a command with full system rights, so this app refuses it. Remove that line, or add the tunnel in the "
    "WireGuard app itself.";

enum class Section { none, interface, peer };

// The reader's progress through one text.
class TunnelReader {
public:
    Status read_line(std::string_view raw_line) {
        const std::string_view line = trim_white_space(raw_line.substr(0, raw_line.find('#')));
        if (line.empty()) return {};
        if (line.front() == '[') return read_header(line);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return fail("Expected name = value.");
        const std::string name = lower_ascii(trim_white_space(line.substr(0, equals)));
        // No setting name comes near this length; a key written without its name (its own "="
        // taken for the separator) would otherwise be shown back as the name.
        if (name.size() > longest_setting_name) return fail("Expected name = value.");
        const std::string_view value = trim_white_space(line.substr(equals + 1));
        switch (section_) {
            case Section::none: return fail("A setting appears before any section.");
            case Section::interface: return read_interface_setting(name, value);
            case Section::peer: return read_peer_setting(name, value);
        }
        return {};
    }

    Result<TunnelConfig> finish() && {
        if (!interface_seen_ || !private_key_seen_)
            return fail("The file needs an [Interface] section with a PrivateKey.");
        if (config_.addresses.empty()) return fail("The [Interface] section needs an Address.");
        if (config_.peers.empty()) return fail("The file needs at least one [Peer] section.");
        for (const PeerConfig& peer : config_.peers)
            if (peer.public_key.empty()) return fail("Every [Peer] needs a PublicKey.");
        return std::move(config_);
    }

private:
    Status read_header(std::string_view line) {
        if (equals_ignoring_ascii_case(line, "[Interface]")) {
            if (interface_seen_) return fail("There can be only one [Interface] section.");
            interface_seen_ = true;
            section_ = Section::interface;
            return {};
        }
        if (equals_ignoring_ascii_case(line, "[Peer]")) {
            config_.peers.emplace_back();
            section_ = Section::peer;
            return {};
        }
        return fail("Unknown section " + shown_text(line) + ".");
    }

    static Status not_supported(const std::string& name, std::string_view section) {
        return fail("The setting " + shown_text(name) + " is not supported in the [" + std::string(section) +
                    "] section.");
    }

    Status read_interface_setting(const std::string& name, std::string_view value) {
        if (name == "privatekey") {
            LARK_TRY(config_.private_key, check_key_field(value, "PrivateKey"));
            private_key_seen_ = true;
        } else if (name == "address") {
            for (const std::string& entry : split_list_field(value)) {
                LARK_TRY(std::string address, check_address_field(entry, "Address"));
                config_.addresses.push_back(std::move(address));
            }
        } else if (name == "listenport") {
            LARK_TRY(config_.listen_port, check_port_field(value, "ListenPort"));
        } else if (name == "mtu") {
            const auto mtu = parse_decimal(value, 65535);
            if (!mtu || *mtu < 576 || *mtu > 9000) return fail("MTU must be a number from 576 to 9000.");
            config_.mtu = static_cast<std::uint16_t>(*mtu);
        } else if (name == "dns") {
            for (std::string& entry : split_list_field(value)) {
                if (!is_ip_address(entry) && !is_dns_name(entry))
                    return fail("DNS entry is not valid: " + shown_text(entry));
                config_.dns.push_back(std::move(entry));
            }
        } else if (name == "preup" || name == "postup" || name == "predown" || name == "postdown") {
            return fail(name + command_refused_text);
        } else {
            return not_supported(name, "interface");
        }
        return {};
    }

    Status read_peer_setting(const std::string& name, std::string_view value) {
        PeerConfig& peer = config_.peers.back();
        if (name == "publickey") {
            LARK_TRY(peer.public_key, check_key_field(value, "PublicKey"));
        } else if (name == "presharedkey") {
            LARK_TRY(peer.preshared_key, check_key_field(value, "PresharedKey"));
        } else if (name == "allowedips") {
            for (const std::string& entry : split_list_field(value)) {
                LARK_TRY(std::string address, check_address_field(entry, "AllowedIPs"));
                peer.allowed_ips.push_back(std::move(address));
            }
        } else if (name == "endpoint") {
            LARK_TRY(peer.endpoint, normalise_endpoint(value));
        } else if (name == "persistentkeepalive") {
            const std::string lower = lower_ascii(value);
            if (lower == "off") {
                peer.persistent_keepalive.reset();
                return {};
            }
            const auto seconds = parse_decimal(lower, 65535);
            if (!seconds) return fail("PersistentKeepalive must be a number of seconds, or off.");
            peer.persistent_keepalive = static_cast<std::uint16_t>(*seconds);
        } else {
            return not_supported(name, "peer");
        }
        return {};
    }

    TunnelConfig config_;
    Section section_ = Section::none;
    bool interface_seen_ = false;
    bool private_key_seen_ = false;
};

}  // namespace

Result<TunnelConfig> parse_tunnel_text(std::string_view text) {
    if (text.size() > max_tunnel_text_bytes) return fail(tunnel_file_too_large_text);
    TunnelReader reader;
    std::size_t line_number = 0;
    for (const std::string_view line : split_tunnel_lines(text)) {
        ++line_number;
        if (auto status = reader.read_line(line); !status) return fail(with_line_number(status.error(), line_number));
    }
    return std::move(reader).finish();
}

}  // namespace lark
