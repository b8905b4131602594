#include "hotspot/hotspot_commands.h"

namespace lark {

CommandReply hotspot_status(AppHandle&) { return not_built_yet(); }
CommandReply hotspot_save(AppHandle&, const std::string&, const std::optional<std::string>&) {
    return not_built_yet();
}
CommandReply hotspot_prefs(AppHandle&, const std::string&, bool) { return not_built_yet(); }
CommandReply hotspot_start(AppHandle&, HotspotState&) { return not_built_yet(); }
CommandReply hotspot_stop(AppHandle&, HotspotState&) { return not_built_yet(); }
CommandReply hotspot_job(HotspotState&) { return not_built_yet(); }
CommandReply hotspot_devices(const std::optional<std::string>&) { return not_built_yet(); }
CommandReply sharing_status(AppHandle&) { return not_built_yet(); }
CommandReply sharing_adapters() { return not_built_yet(); }
CommandReply sharing_apply(AppHandle&, HotspotState&, const std::string&, const std::string&) {
    return not_built_yet();
}
CommandReply sharing_reset(AppHandle&, HotspotState&) { return not_built_yet(); }


CommandRows hotspot_command_rows(HotspotState& state, AppHandle& app) {
    const auto main_thread = Runs::main_thread;
    const auto task = Runs::task;
    return {
        {"hotspot_status", task, [&app](const CommandArgs&) { return hotspot_status(app); }},
        {"hotspot_save", main_thread,
         [&app](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto ssid, a.text("ssid"));
             LARK_TRY(auto password, a.optional_text("password"));
             return hotspot_save(app, ssid, password);
         }},
        {"hotspot_prefs", main_thread,
         [&app](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto public_adapter, a.text("publicAdapter"));
             LARK_TRY(auto auto_share, a.flag("autoShare"));
             return hotspot_prefs(app, public_adapter, auto_share);
         }},
        {"hotspot_start", main_thread, [&app, &state](const CommandArgs&) { return hotspot_start(app, state); }},
        {"hotspot_stop", main_thread, [&app, &state](const CommandArgs&) { return hotspot_stop(app, state); }},
        {"hotspot_job", main_thread, [&state](const CommandArgs&) { return hotspot_job(state); }},
        {"hotspot_devices", task,
         [](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto interface_ip, a.optional_text("interfaceIp"));
             return hotspot_devices(interface_ip);
         }},
        {"sharing_status", task, [&app](const CommandArgs&) { return sharing_status(app); }},
        {"sharing_adapters", task, [](const CommandArgs&) { return sharing_adapters(); }},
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
