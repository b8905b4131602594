#include "hotspot/hotspot_commands.h"

#include "hotspot/hotspot_devices.h"
#include "hotspot/hotspot_jobs.h"
#include "hotspot/hotspot_status.h"

namespace lark {

CommandReply hotspot_status(AppHandle& app, HotspotState& state) { return read_hotspot_status(app, state); }

CommandReply hotspot_save(AppHandle& app, HotspotState& state, const std::string& ssid,
                          const std::optional<std::string>& password) {
    return save_hotspot_settings(app, state, ssid, password);
}

CommandReply hotspot_prefs(AppHandle& app, HotspotState& state, const std::string& public_adapter, bool auto_share) {
    return save_hotspot_prefs(app, state, public_adapter, auto_share);
}

CommandReply hotspot_start(AppHandle& app, HotspotState& state) { return start_hotspot(app, state); }

CommandReply hotspot_stop(AppHandle& app, HotspotState& state) { return stop_hotspot(app, state); }

CommandReply hotspot_job(HotspotState& state) { return job_record_json(*state.job); }

CommandReply hotspot_devices(const std::optional<std::string>& interface_ip) {
    return list_hotspot_devices(interface_ip);
}

CommandReply sharing_status(AppHandle& app) { return read_sharing_status(app); }

CommandReply sharing_adapters() { return list_sharing_adapters(); }

CommandReply sharing_apply(AppHandle& app, HotspotState& state, const std::string& public_adapter,
                           const std::string& private_adapter) {
    return apply_sharing(app, state, public_adapter, private_adapter);
}

CommandReply sharing_reset(AppHandle& app, HotspotState& state) { return reset_sharing(app, state); }

}  // namespace lark
