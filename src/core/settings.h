#pragma once
// The user settings kept in "settings.json" and the three settings commands.
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "core/app_handle.h"
#include "core/command_reply.h"

namespace lark {

struct Settings {
    bool updateCheck = true;
    std::optional<std::string> lastAdapter;
};

// Reads the `settings` argument of set_settings. The error is the reader's description, which
// the dispatcher puts after its "invalid args" prefix.
Result<Settings> settings_from_argument(const Json& value);

// The settings as stored; never fails and never writes: a missing file gives the defaults, a
// file that cannot be read or is not a valid settings record gives the update check off.
Settings load_settings(AppHandle& app);

CommandReply get_settings(AppHandle& app);
CommandReply set_settings(AppHandle& app, const Settings& settings);
CommandReply data_folder(AppHandle& app);

}  // namespace lark
