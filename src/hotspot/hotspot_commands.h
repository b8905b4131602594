#pragma once
// The hotspot and connection-sharing commands.
#include <optional>
#include <string>

#include "hotspot/hotspot_state.h"
#include "runtime/app_handle.h"
#include "runtime/command_reply.h"
#include "runtime/command_row.h"

namespace lark {

// The rows of the hotspot and sharing commands.
CommandRows hotspot_command_rows(HotspotState& state, AppHandle& app);

CommandReply hotspot_status(AppHandle& app, HotspotState& state);
CommandReply hotspot_save(AppHandle& app, HotspotState& state, const std::string& ssid,
                          const std::optional<std::string>& password);
CommandReply hotspot_prefs(AppHandle& app, HotspotState& state, const std::string& public_adapter, bool auto_share);
CommandReply hotspot_start(AppHandle& app, HotspotState& state);
CommandReply hotspot_stop(AppHandle& app, HotspotState& state);
CommandReply hotspot_job(HotspotState& state);
CommandReply hotspot_devices(const std::optional<std::string>& interface_ip);
CommandReply sharing_status(AppHandle& app, HotspotState& state);
CommandReply sharing_adapters(HotspotState& state);
CommandReply sharing_apply(AppHandle& app, HotspotState& state, const std::string& public_adapter,
                           const std::string& private_adapter);
CommandReply sharing_reset(AppHandle& app, HotspotState& state);

}  // namespace lark
