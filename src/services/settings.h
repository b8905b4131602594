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

// The app data folder joined with a file name; the folder (with any missing parent) is
// created private on every call. Fails with the shell's text ("unknown path") or the system's
// error text of the creation.
Result<std::filesystem::path> app_data_file(AppHandle& app, std::string_view file_name);

// The path of "settings.json" in the app data folder, which is created when missing.
Result<std::filesystem::path> settings_path(AppHandle& app);

// The settings as stored; never fails and never writes: a missing file gives the defaults, a
// file that cannot be read or is not a valid settings record gives the update check off.
Settings load_settings(AppHandle& app);

CommandReply get_settings(AppHandle& app);
CommandReply set_settings(AppHandle& app, const Settings& settings);
CommandReply data_folder(AppHandle& app);

}  // namespace lark
