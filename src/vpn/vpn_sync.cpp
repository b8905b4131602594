#include <algorithm>

#include "common/files.h"
#include "common/json_build.h"
#include "common/sha256.h"
#include "common/utf8.h"
#include "vpn/tunnel_folder.h"
#include "vpn/tunnel_job.h"
#include "vpn/tunnel_listing.h"
#include "vpn/tunnel_sync.h"
#include "vpn/tunnel_texts.h"
#include "vpn/vpn_commands.h"
#include "vpnconf/stored_tunnel.h"
#include "vpnconf/tunnel_files.h"
#include "vpnconf/tunnel_text.h"
#include "vpnengine/tunnel_running.h"

namespace lark {

std::string hex_prefix(std::span<const unsigned char> bytes, std::size_t count) {
    return hex_digest(bytes.first(std::min(count, bytes.size())));
}

CommandReply vpn_sync_list(AppHandle& app) {
    LARK_TRY(const auto folder, tunnel_folder(app));
    LARK_TRY(const std::vector<TunnelFileEntry> entries, list_tunnel_files(*folder));
    struct Listed {
        std::string name;
        std::string hash;
        std::int64_t modified;
    };
    std::vector<Listed> tunnels;
    for (const TunnelFileEntry& entry : entries) {
        const auto text = read_stored_tunnel(*folder, entry.file_name);
        if (!text || !is_valid_utf8(*text)) continue;
        tunnels.push_back({entry.name, hex_prefix(sha256(*text), 16), entry.modified});
    }
    std::ranges::sort(tunnels, {}, &Listed::name);  // plain byte order: "B" before "a"
    return json_array_of(tunnels, [](const Listed& tunnel) {
        Json item = Json::object();
        item["name"] = tunnel.name;
        item["hash"] = tunnel.hash;
        item["modified"] = tunnel.modified;
        return item;
    });
}

CommandReply vpn_sync_read(AppHandle& app, const std::string& name) {
    LARK_TRY(const auto folder, tunnel_folder_for(app, name));
    const auto text = read_stored_tunnel(*folder, conf_file_name(name));
    if (!text && is_too_large_file(text.error())) return fail(text.error());
    if (!text || !is_valid_utf8(*text)) return fail(tunnel_gone_text);
    return Json(*text);
}

CommandReply vpn_sync_write(AppHandle& app, const std::string& name, const std::string& text) {
    LARK_TRY(const auto folder, tunnel_folder_for(app, name));
    if (tunnel_is_running(*folder, name)) return fail(name + " is on. Turn it off, then sync again.");
    if (text.size() > max_tunnel_text_bytes) return fail(synced_tunnel_too_large_text);
    LARK_TRY(const TunnelConfig checked, parse_tunnel_text(text));
    // Stored exactly as received, so its hash in the sync list is the hash of what was sent.
    LARK_CHECK(folder->write_atomically(conf_file_name(name), text));
    return Json(nullptr);
}

}  // namespace lark
