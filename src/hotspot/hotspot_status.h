#pragma once
// The commands that read Windows' hotspot and sharing state and keep the user's hotspot settings.
// None of them takes the job slot's lock, so they all answer while a job runs.
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "hotspot/hotspot_state.h"
#include "runtime/app_handle.h"

namespace lark {

// The hotspot's state, client count and the saved settings (never the passphrase); adopts the
// name and passphrase Windows uses when the app has no complete pair saved.
Result<Json> read_hotspot_status(const AppHandle& app, HotspotState& state, const RunnerSettings& settings);

Result<Json> save_hotspot_settings(const AppHandle& app, HotspotState& state, const std::string& ssid,
                                   const std::optional<std::string>& password);

Result<Json> save_hotspot_prefs(const AppHandle& app, HotspotState& state, const std::string& public_adapter,
                                bool auto_share);

Result<Json> read_sharing_status(const AppHandle& app, const RunnerSettings& settings);

Result<Json> list_sharing_adapters(const RunnerSettings& settings);

}  // namespace lark
