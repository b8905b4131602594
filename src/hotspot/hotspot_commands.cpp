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

}  // namespace lark
