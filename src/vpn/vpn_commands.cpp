#include "vpn/vpn_commands.h"

namespace lark {

CommandReply vpn_status(AppHandle&) { return not_built_yet(); }
CommandReply vpn_import(AppHandle&, const std::string&, const std::string&) { return not_built_yet(); }
CommandReply vpn_set(AppHandle&, VpnState&, const std::string&, bool) { return not_built_yet(); }
CommandReply vpn_job(VpnState&) { return not_built_yet(); }
CommandReply vpn_delete(AppHandle&, const std::string&) { return not_built_yet(); }
CommandReply vpn_update(AppHandle&, const std::string&, const std::string&) { return not_built_yet(); }
CommandReply vpn_read(AppHandle&, const std::string&) { return not_built_yet(); }
CommandReply vpn_log(AppHandle&, const std::string&) { return not_built_yet(); }
CommandReply vpn_set_option(AppHandle&, const std::string&, bool) { return not_built_yet(); }
CommandReply vpn_sync_list(AppHandle&) { return not_built_yet(); }
CommandReply vpn_sync_read(AppHandle&, const std::string&) { return not_built_yet(); }
CommandReply vpn_sync_write(AppHandle&, const std::string&, const std::string&) { return not_built_yet(); }

}  // namespace lark
