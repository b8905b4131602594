#pragma once
// The tunnel commands.
#include <string>

#include "runtime/app_handle.h"
#include "runtime/command_reply.h"
#include "runtime/command_row.h"
#include "vpn/vpn_state.h"

namespace lark {

// The rows of the tunnel commands.
CommandRows vpn_command_rows(VpnState& state, AppHandle& app);

CommandReply vpn_status(AppHandle& app, VpnState& state);
CommandReply vpn_import(AppHandle& app, const std::string& name, const std::string& text);
CommandReply vpn_set(AppHandle& app, VpnState& state, const std::string& name, bool on);
CommandReply vpn_job(VpnState& state);
CommandReply vpn_delete(AppHandle& app, const std::string& name);
CommandReply vpn_update(AppHandle& app, const std::string& name, const std::string& text);
CommandReply vpn_read(AppHandle& app, const std::string& name);
CommandReply vpn_log(AppHandle& app, const std::string& name);
CommandReply vpn_set_option(AppHandle& app, const std::string& name, bool killswitch);
CommandReply vpn_sync_list(AppHandle& app);
CommandReply vpn_sync_read(AppHandle& app, const std::string& name);
CommandReply vpn_sync_write(AppHandle& app, const std::string& name, const std::string& text);

}  // namespace lark
