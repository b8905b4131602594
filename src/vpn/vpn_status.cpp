#include <algorithm>

#include "common/ascii.h"
#include "common/files.h"
#include "common/json_build.h"
#include "common/utf8.h"
#include "vpn/tunnel_folder.h"
#include "vpn/tunnel_give_back.h"
#include "vpn/tunnel_listing.h"
#include "vpn/vpn_commands.h"
#include "vpnconf/killswitch_option.h"
#include "vpnconf/stored_tunnel.h"
#include "vpnconf/tunnel_keys.h"
#include "vpnconf/tunnel_lines.h"
#include "vpnconf/tunnel_text.h"
#include "vpnengine/runner_lock.h"
#include "vpnengine/tunnel_running.h"

namespace lark {
namespace {

Json peer_summary(const PeerConfig& peer) {
    Json summary = Json::object();
    summary["publicKey"] = peer.public_key;
    summary["hasPresharedKey"] = peer.preshared_key.has_value();  // the key itself is never sent
    summary["allowedIps"] = peer.allowed_ips;
    summary["endpoint"] = peer.endpoint;
    summary["keepalive"] = peer.persistent_keepalive;
    return summary;
}

bool routes_everything(const TunnelConfig& config) {
    return std::ranges::any_of(config.peers, [](const PeerConfig& peer) {
        return std::ranges::any_of(peer.allowed_ips,
                                   [](const std::string& entry) { return entry == "0.0.0.0/0" || entry == "::/0"; });
    });
}

Json tunnel_summary(const HeldFolder& folder, const std::string& name, const TunnelConfig& config) {
    Json summary = Json::object();
    summary["name"] = name;
    const bool active = tunnel_is_running(folder, name);
    summary["active"] = active;
    summary["publicKey"] = public_key_from_private(config.private_key);
    summary["addresses"] = config.addresses;
    summary["dns"] = config.dns;
    // Why the running tunnel's DNS servers are not in use, as its runner noted it.
    const std::string note = active ? read_runner_note(folder.fd(), name) : std::string();
    summary["dnsNote"] = note.empty() ? Json(nullptr) : Json(note);
    summary["mtu"] = config.mtu;
    summary["listenPort"] = config.listen_port;
    summary["fullTunnel"] = routes_everything(config);
    summary["killswitch"] = read_killswitch_option(folder, name);
    summary["peers"] = json_array_of(config.peers, peer_summary);
    return summary;
}

// Whether a job of this window is turning a tunnel on or off: its runner may be about to take the
// life lock, which a give-back must not take from it.
bool job_at_work(const VpnState& state) {
    auto slot = state.job->lock();
    return slot && (*slot)->running;
}

}  // namespace

CommandReply vpn_status(AppHandle& app, VpnState& state) {
    LARK_TRY(const auto folder, tunnel_folder(app));
    // A runner that ended without its stop sequence reads as off from now on: what it left (DNS,
    // rules, records) goes back now, not at the next Activate or Deactivate.
    if (!job_at_work(state)) give_back_ended_tunnels(*folder, state.settings);
    LARK_TRY(const std::vector<TunnelFileEntry> entries, list_tunnel_files(*folder));
    struct Listed {
        std::string sort_key;
        Json summary;
    };
    std::vector<Listed> tunnels;
    for (const TunnelFileEntry& entry : entries) {
        const auto text = read_stored_tunnel(*folder, entry.file_name);
        if (!text || !is_valid_utf8(*text)) continue;
        const auto config = parse_tunnel_text(*text);
        if (!config) continue;
        tunnels.push_back({lower_ascii(entry.name), tunnel_summary(*folder, entry.name, *config)});
    }
    std::ranges::stable_sort(tunnels, {}, &Listed::sort_key);
    Json reply = Json::object();
    reply["installed"] = true;
    reply["tunnels"] = json_array_of(tunnels, &Listed::summary);
    return reply;
}

}  // namespace lark
