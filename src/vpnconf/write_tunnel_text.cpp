#include <string>
#include <vector>

#include "common/files.h"
#include "vpnconf/tunnel_text.h"

namespace lark {
namespace {

std::string joined(const std::vector<std::string>& entries) {
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) text += ", ";
        text += entries[i];
    }
    return text;
}

void add_line(std::string& text, std::string_view name, std::string_view value) {
    text.append(name).append(" = ").append(value).append("\n");
}

}  // namespace

std::string write_tunnel_text(const TunnelConfig& config) {
    std::string text = "[Interface]\n";
    add_line(text, "PrivateKey", config.private_key);
    add_line(text, "Address", joined(config.addresses));
    if (!config.dns.empty()) add_line(text, "DNS", joined(config.dns));
    if (config.mtu) add_line(text, "MTU", std::to_string(*config.mtu));
    if (config.listen_port) add_line(text, "ListenPort", std::to_string(*config.listen_port));
    for (const PeerConfig& peer : config.peers) {
        text += "\n[Peer]\n";
        add_line(text, "PublicKey", peer.public_key);
        if (peer.preshared_key) add_line(text, "PresharedKey", *peer.preshared_key);
        if (!peer.allowed_ips.empty()) add_line(text, "AllowedIPs", joined(peer.allowed_ips));
        if (peer.endpoint) add_line(text, "Endpoint", *peer.endpoint);
        if (peer.persistent_keepalive)
            add_line(text, "PersistentKeepalive", std::to_string(*peer.persistent_keepalive));
    }
    return text;
}

Status save_tunnel_file(const std::filesystem::path& conf_path, const TunnelConfig& config) {
    // The temporary name is "<name>.conf.tmp": the ".conf" path with ".tmp" added.
    return write_file_atomically(conf_path, write_tunnel_text(config));
}

}  // namespace lark
