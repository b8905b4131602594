#pragma once
// The hotspot and connection-sharing commands.
#include <optional>
#include <string>

#include "core/app_handle.h"
#include "core/command_reply.h"
#include "hotspot/hotspot_state.h"

namespace lark {

CommandReply hotspot_status(AppHandle& app, HotspotState& state);
CommandReply hotspot_save(AppHandle& app, HotspotState& state, const std::string& ssid,
                          const std::optional<std::string>& password);
CommandReply hotspot_prefs(AppHandle& app, HotspotState& state, const std::string& public_adapter, bool auto_share);
CommandReply hotspot_start(AppHandle& app, HotspotState& state);
CommandReply hotspot_stop(AppHandle& app, HotspotState& state);
CommandReply hotspot_job(HotspotState& state);
CommandReply hotspot_devices(const std::optional<std::string>& interface_ip);
CommandReply sharing_status(AppHandle& app);
CommandReply sharing_adapters();
CommandReply sharing_apply(AppHandle& app, HotspotState& state, const std::string& public_adapter,
                           const std::string& private_adapter);
CommandReply sharing_reset(AppHandle& app, HotspotState& state);

}  // namespace lark
