#include "hotspot/hotspot_commands.h"

#include "hotspot/hotspot_devices.h"
#include "hotspot/hotspot_jobs.h"
#include "hotspot/hotspot_status.h"

namespace lark {

CommandReply hotspot_status(AppHandle& app, HotspotState& state) {
    return read_hotspot_status(app, state, state.settings.runners);
}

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

CommandReply sharing_status(AppHandle& app, HotspotState& state) {
    return read_sharing_status(app, state.settings.runners);
}

CommandReply sharing_adapters(HotspotState& state) { return list_sharing_adapters(state.settings.runners); }

CommandReply sharing_apply(AppHandle& app, HotspotState& state, const std::string& public_adapter,
                           const std::string& private_adapter) {
    return apply_sharing(app, state, public_adapter, private_adapter);
}

CommandReply sharing_reset(AppHandle& app, HotspotState& state) { return reset_sharing(app, state); }

CommandRows hotspot_command_rows(HotspotState& state, AppHandle& app) {
    const auto main_thread = Runs::main_thread;
    const auto task = Runs::task;
    return {
        {"hotspot_status", task, [&app, &state](const CommandArgs&) { return hotspot_status(app, state); }},
        {"hotspot_save", main_thread,
         [&app, &state](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto ssid, a.text("ssid"));
             LARK_TRY(auto password, a.optional_text("password"));
             return hotspot_save(app, state, ssid, password);
         }},
        {"hotspot_prefs", main_thread,
         [&app, &state](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto public_adapter, a.text("publicAdapter"));
             LARK_TRY(auto auto_share, a.flag("autoShare"));
             return hotspot_prefs(app, state, public_adapter, auto_share);
         }},
        {"hotspot_start", main_thread, [&app, &state](const CommandArgs&) { return hotspot_start(app, state); }},
        {"hotspot_stop", main_thread, [&app, &state](const CommandArgs&) { return hotspot_stop(app, state); }},
        {"hotspot_job", main_thread, [&state](const CommandArgs&) { return hotspot_job(state); }},
        {"hotspot_devices", task,
         [](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto interface_ip, a.optional_text("interfaceIp"));
             return hotspot_devices(interface_ip);
         }},
        {"sharing_status", task, [&app, &state](const CommandArgs&) { return sharing_status(app, state); }},
        {"sharing_adapters", task, [&state](const CommandArgs&) { return sharing_adapters(state); }},
        {"sharing_apply", main_thread,
         [&app, &state](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto public_adapter, a.text("public"));
             LARK_TRY(auto private_adapter, a.text("private"));
             return sharing_apply(app, state, public_adapter, private_adapter);
         }},
        {"sharing_reset", main_thread, [&app, &state](const CommandArgs&) { return sharing_reset(app, state); }},
    };
}

}  // namespace lark
