#pragma once
// The user settings kept in "settings.json" and the three settings commands.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "runtime/app_handle.h"
#include "runtime/command_reply.h"

namespace lark {

struct Settings {
    bool updateCheck = true;
    std::optional<std::string> lastAdapter;
};

// Reads a `Settings` value: an object (only the exact keys "updateCheck" and "lastAdapter"
// count, every other key is skipped with its value) or an array of at most two elements in
// field order; absent parts take their defaults. The error is the reader's description.
Result<Settings> settings_from_json(const Json& value);

// Reads the `settings` argument of set_settings by the same rules. The error is the reader's
// description, which the dispatcher puts after its "invalid args" prefix.
Result<Settings> settings_from_argument(const Json& value);

// The record with `updateCheck` first and `lastAdapter` second, as replied and stored.
Json settings_to_json(const Settings& settings);

// The stored form: four lines, fields in order, no line break after the closing brace.
std::string settings_file_text(const Settings& settings);

inline constexpr const char* settings_file_name = "settings.json";

// The settings as stored; never fails and never writes: a missing file gives the defaults, a
// file that cannot be read or is not a valid settings record gives the update check off.
Settings load_settings(AppHandle& app);

CommandReply get_settings(AppHandle& app);
CommandReply set_settings(AppHandle& app, const Settings& settings);
CommandReply data_folder(AppHandle& app);

}  // namespace lark
