#include "core/settings.h"

namespace lark {

Result<Settings> settings_from_argument(const Json&) { return fail("expected struct Settings"); }

Settings load_settings(AppHandle&) { return Settings{false, std::nullopt}; }

CommandReply get_settings(AppHandle&) { return not_built_yet(); }
CommandReply set_settings(AppHandle&, const Settings&) { return not_built_yet(); }
CommandReply data_folder(AppHandle&) { return not_built_yet(); }

}  // namespace lark
