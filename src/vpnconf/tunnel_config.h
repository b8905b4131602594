#pragma once
// One tunnel as read from its text. Keys stay in their 44-character base64 form; only
// decode_key turns them into bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lark {

struct PeerConfig {
    std::string public_key;  // empty until a PublicKey line sets it
    std::vector<std::string> allowed_ips;
    std::optional<std::string> preshared_key;
    std::optional<std::string> endpoint;  // normalised: "host:port" or "[ipv6]:port"
    std::optional<std::uint16_t> persistent_keepalive;

    bool operator==(const PeerConfig&) const = default;
};

struct TunnelConfig {
    std::string private_key;
    std::vector<std::string> addresses;
    std::vector<std::string> dns;
    std::vector<PeerConfig> peers;
    std::optional<std::uint16_t> mtu;
    std::optional<std::uint16_t> listen_port;

    bool operator==(const TunnelConfig&) const = default;
};

// The largest tunnel text, in bytes, that is read at all.
inline constexpr std::size_t max_tunnel_text_bytes = 16384;

}  // namespace lark
