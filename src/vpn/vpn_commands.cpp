#include "vpn/vpn_commands.h"

#include <string_view>
#include <utility>

#include "runtime/command_args.h"
#include "vpn/tunnel_texts.h"
#include "vpnconf/tunnel_text.h"

namespace lark {
namespace {

// A tunnel text is at most 16,384 bytes; escaped in JSON it may take six characters a byte. Room
// above that lets the commands answer an oversize text with their own words after the checks that
// come first; above it the same words answer without the text being read.
constexpr std::size_t tunnel_text_arguments_limit = 1024 * 1024;

OversizeBody refusal(const char* text) {
    return [text]() -> CommandOutcome { return fail(text); };
}

// Most tunnel commands take the tunnel's name alone, or a tunnel text beside it: one reader each,
// so every such command names and checks its arguments alike.
using ByName = CommandReply (*)(AppHandle&, const std::string& name);
using ByNameAndText = CommandReply (*)(AppHandle&, const std::string& name, const std::string& text);

CommandBody name_body(AppHandle& app, ByName command) {
    return [&app, command](const CommandArgs& a) -> CommandReply {
        LARK_TRY(auto name, a.text("name"));
        return command(app, name);
    };
}

// A command that brings a tunnel text: the larger argument limit, and its own words for a text
// above it. No queue: the tunnel commands run on the main thread, one at a time already.
CommandRow tunnel_text_row(std::string_view command_name, AppHandle& app, ByNameAndText command,
                           const char* too_large_text) {
    CommandBody body = [&app, command](const CommandArgs& a) -> CommandReply {
        LARK_TRY(auto name, a.text("name"));
        LARK_TRY(auto text, a.text("text"));
        return command(app, name, text);
    };
    return {.name = command_name,
            .runs = Runs::main_thread,
            .body = std::move(body),
            .max_argument_bytes = tunnel_text_arguments_limit,
            .oversize = refusal(too_large_text)};
}

}  // namespace

CommandRows vpn_command_rows(VpnState& state, AppHandle& app) {
    const auto main_thread = Runs::main_thread;
    return {
        {"vpn_status", main_thread, [&app, &state](const CommandArgs&) { return vpn_status(app, state); }},
        tunnel_text_row("vpn_import", app, vpn_import, tunnel_file_too_large_text),
        {"vpn_set", main_thread,
         [&app, &state](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto name, a.text("name"));
             LARK_TRY(auto on, a.flag("on"));
             return vpn_set(app, state, name, on);
         }},
        {"vpn_job", main_thread, [&state](const CommandArgs&) { return vpn_job(state); }},
        {"vpn_delete", main_thread, name_body(app, vpn_delete)},
        tunnel_text_row("vpn_update", app, vpn_update, edited_text_too_large_text),
        {"vpn_read", main_thread, name_body(app, vpn_read)},
        {"vpn_log", main_thread, name_body(app, vpn_log)},
        {"vpn_set_option", main_thread,
         [&app](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto name, a.text("name"));
             LARK_TRY(auto killswitch, a.flag("killswitch"));
             return vpn_set_option(app, name, killswitch);
         }},
        {"vpn_sync_list", main_thread, [&app](const CommandArgs&) { return vpn_sync_list(app); }},
        {"vpn_sync_read", main_thread, name_body(app, vpn_sync_read)},
        tunnel_text_row("vpn_sync_write", app, vpn_sync_write, synced_tunnel_too_large_text),
    };
}

}  // namespace lark
