#include "vpn/vpn_commands.h"

#include <string_view>

#include "runtime/command_args.h"
#include "vpn/tunnel_texts.h"
#include "vpnconf/tunnel_text.h"

namespace lark {
namespace {

// A tunnel text is at most 16,384 bytes; escaped in JSON it may take six characters a byte. Room
// above that lets the commands answer an oversize text with their own words after the checks that
// come first; above it the same words answer without the text being read.
constexpr std::size_t tunnel_text_arguments_limit = 1024 * 1024;

// The tunnel commands run on the main thread, one at a time already.
constexpr std::string_view no_queue = {};

OversizeBody refusal(const char* text) {
    return [text]() -> CommandOutcome { return fail(text); };
}

}  // namespace

CommandRows vpn_command_rows(VpnState& state, AppHandle& app) {
    const auto main_thread = Runs::main_thread;
    return {
        {"vpn_status", main_thread, [&app](const CommandArgs&) { return vpn_status(app); }},
        {"vpn_import", main_thread,
         [&app](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto name, a.text("name"));
             LARK_TRY(auto text, a.text("text"));
             return vpn_import(app, name, text);
         },
         tunnel_text_arguments_limit, no_queue, refusal(tunnel_file_too_large_text)},
        {"vpn_set", main_thread,
         [&app, &state](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto name, a.text("name"));
             LARK_TRY(auto on, a.flag("on"));
             return vpn_set(app, state, name, on);
         }},
        {"vpn_job", main_thread, [&state](const CommandArgs&) { return vpn_job(state); }},
        {"vpn_delete", main_thread,
         [&app](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto name, a.text("name"));
             return vpn_delete(app, name);
         }},
        {"vpn_update", main_thread,
         [&app](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto name, a.text("name"));
             LARK_TRY(auto text, a.text("text"));
             return vpn_update(app, name, text);
         },
         tunnel_text_arguments_limit, no_queue, refusal(edited_text_too_large_text)},
        {"vpn_read", main_thread,
         [&app](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto name, a.text("name"));
             return vpn_read(app, name);
         }},
        {"vpn_log", main_thread,
         [&app](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto name, a.text("name"));
             return vpn_log(app, name);
         }},
        {"vpn_set_option", main_thread,
         [&app](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto name, a.text("name"));
             LARK_TRY(auto killswitch, a.flag("killswitch"));
             return vpn_set_option(app, name, killswitch);
         }},
        {"vpn_sync_list", main_thread, [&app](const CommandArgs&) { return vpn_sync_list(app); }},
        {"vpn_sync_read", main_thread,
         [&app](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto name, a.text("name"));
             return vpn_sync_read(app, name);
         }},
        {"vpn_sync_write", main_thread,
         [&app](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto name, a.text("name"));
             LARK_TRY(auto text, a.text("text"));
             return vpn_sync_write(app, name, text);
         },
         tunnel_text_arguments_limit, no_queue, refusal(synced_tunnel_too_large_text)},
    };
}

}  // namespace lark
