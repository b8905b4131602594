#include <sys/stat.h>
#include <unistd.h>

#include "common/files.h"
#include "common/system_calls.h"
#include "common/utf8.h"
#include "services/windows_paths.h"
#include "vpn/tunnel_folder.h"
#include "vpn/tunnel_job.h"
#include "vpn/tunnel_texts.h"
#include "vpn/vpn_commands.h"
#include "vpnconf/killswitch_option.h"
#include "vpnconf/stored_tunnel.h"
#include "vpnconf/tunnel_files.h"
#include "vpnconf/tunnel_text.h"
#include "vpnengine/merge_unchanged_keys.h"
#include "vpnengine/tunnel_running.h"

namespace lark {
namespace {

bool anything_at(const HeldFolder& folder, const std::string& file_name) {
    return folder.status(file_name).has_value();
}

// The stored text of a tunnel. A file too large to be a tunnel is refused unread, as the parser
// would refuse its text; any other failure, text that is not UTF-8 included, is a missing tunnel.
Result<std::string> read_tunnel_text(const HeldFolder& folder, std::string_view name) {
    auto text = read_stored_tunnel(folder, conf_file_name(name));
    if (!text && is_too_large_file(text.error())) return fail(text.error());
    if (!text || !is_valid_utf8(*text)) return fail(tunnel_gone_text);
    return std::move(*text);
}

}  // namespace

CommandReply vpn_import(AppHandle& app, const std::string& name, const std::string& text) {
    LARK_TRY(const auto folder, tunnel_folder_for(app, name));
    if (anything_at(*folder, conf_file_name(name)))
        return fail("A tunnel named " + name + " already exists. Delete it first or choose another name.");
    LARK_TRY(const TunnelConfig config, parse_tunnel_text(text));
    LARK_CHECK(folder->write_atomically(conf_file_name(name), write_tunnel_text(config)));
    return Json(nullptr);
}

CommandReply vpn_read(AppHandle& app, const std::string& name) {
    LARK_TRY(const auto folder, tunnel_folder_for(app, name));
    LARK_TRY(const std::string stored, read_tunnel_text(*folder, name));
    LARK_TRY(TunnelConfig config, parse_tunnel_text(stored));
    config.private_key = unchanged_key_placeholder;
    for (PeerConfig& peer : config.peers)
        if (peer.preshared_key) peer.preshared_key = std::string(unchanged_key_placeholder);
    return Json(write_tunnel_text(config));
}

CommandReply vpn_update(AppHandle& app, const std::string& name, const std::string& text) {
    LARK_TRY(const auto folder, tunnel_folder_for(app, name));
    if (tunnel_is_running(*folder, name)) return fail(turn_off_to_edit_text);
    if (text.size() > max_tunnel_text_bytes) return fail(edited_text_too_large_text);
    LARK_TRY(const std::string stored_text, read_tunnel_text(*folder, name));
    LARK_TRY(const TunnelConfig stored, parse_tunnel_text(stored_text));
    LARK_TRY(const TunnelConfig edited, parse_tunnel_text(merge_unchanged_keys(text, stored)));
    LARK_CHECK(folder->write_atomically(conf_file_name(name), write_tunnel_text(edited)));
    return Json(nullptr);
}

CommandReply vpn_delete(AppHandle& app, const std::string& name) {
    LARK_TRY(const auto folder, tunnel_folder_for(app, name));
    if (tunnel_is_running(*folder, name)) return fail(turn_off_to_delete_text);
    // The tunnel's other files go quietly: any of them may never have existed.
    (void)folder->remove(state_file_name(name));
    (void)folder->remove(stop_file_name(name));
    (void)folder->remove(log_file_name(name));
    (void)folder->remove(options_file_name(name));
    (void)folder->remove(lock_file_name(name));
    LARK_CHECK(folder->remove(conf_file_name(name)));
    return Json(nullptr);
}

CommandReply vpn_set_option(AppHandle& app, const std::string& name, bool killswitch) {
    LARK_TRY(const auto folder, tunnel_folder_for(app, name));
    if (!anything_at(*folder, conf_file_name(name))) return fail(tunnel_gone_text);
    if (tunnel_is_running(*folder, name)) return fail(turn_off_to_change_text);
    LARK_CHECK(folder->write_atomically(options_file_name(name), killswitch_option_text(killswitch)));
    return Json(nullptr);
}

}  // namespace lark
