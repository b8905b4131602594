#include "services/settings.h"

#include "common/files.h"
#include "common/json_build.h"
#include "common/json_pretty.h"
#include "common/utf8.h"
#include "runtime/command_args.h"

namespace lark {
namespace {

constexpr std::string_view update_check_key = "updateCheck";
constexpr std::string_view last_adapter_key = "lastAdapter";
constexpr std::size_t settings_field_count = 2;

// What a settings file that cannot be trusted means: no update check until it is saved again.
Settings settings_with_update_check_off() { return Settings{false, std::nullopt}; }

Result<bool> read_update_check(const Json& value) {
    if (!value.is_boolean()) return fail(wrong_kind_text(value, "a boolean"));
    return value.get<bool>();
}

Result<std::optional<std::string>> read_last_adapter(const Json& value) {
    if (value.is_null()) return std::optional<std::string>();
    if (!value.is_string()) return fail(wrong_kind_text(value, "a string or null"));
    return std::optional<std::string>(value.get<std::string>());
}

Result<Settings> settings_from_object(const Json& object) {
    Settings settings;
    for (auto member = object.begin(); member != object.end(); ++member) {
        if (member.key() == update_check_key) {
            LARK_TRY(settings.updateCheck, read_update_check(*member));
        } else if (member.key() == last_adapter_key) {
            LARK_TRY(settings.lastAdapter, read_last_adapter(*member));
        }
    }
    return settings;
}

Result<Settings> settings_from_array(const Json& array) {
    if (array.size() > settings_field_count)
        return fail("invalid length " + std::to_string(array.size()) + ", expected struct Settings with 2 elements");
    Settings settings;
    if (array.size() >= 1) {
        LARK_TRY(settings.updateCheck, read_update_check(array[0]));
    }
    if (array.size() >= 2) {
        LARK_TRY(settings.lastAdapter, read_last_adapter(array[1]));
    }
    return settings;
}

}  // namespace

Result<Settings> settings_from_json(const Json& value) {
    if (value.is_object()) return settings_from_object(value);
    if (value.is_array()) return settings_from_array(value);
    return fail(wrong_kind_text(value, "struct Settings"));
}

Result<Settings> settings_from_argument(const Json& value) { return settings_from_json(value); }

Json settings_to_json(const Settings& settings) {
    Json record = Json::object();
    record[std::string(update_check_key)] = settings.updateCheck;
    record[std::string(last_adapter_key)] = settings.lastAdapter;
    return record;
}

std::string settings_file_text(const Settings& settings) {
    return write_pretty_json(settings_to_json(settings), KeyOrder::as_written);
}

Settings load_settings(AppHandle& app) {
    const auto folder = app.app_data_folder();
    if (!folder) return settings_with_update_check_off();
    const auto bytes = (*folder)->read(settings_file_name);
    if (!bytes) return is_missing_file(bytes.error()) ? Settings{} : settings_with_update_check_off();
    const auto value = parse_json_strict_unique_keys(*bytes, {update_check_key, last_adapter_key});
    if (!value) return settings_with_update_check_off();
    const auto settings = settings_from_json(*value);
    return settings ? *settings : settings_with_update_check_off();
}

CommandReply get_settings(AppHandle& app) { return settings_to_json(load_settings(app)); }

CommandReply set_settings(AppHandle& app, const Settings& settings) {
    LARK_TRY(const auto folder, app.app_data_folder());
    LARK_CHECK(folder->write_atomically(settings_file_name, settings_file_text(settings)));
    return Json(nullptr);
}

CommandReply data_folder(AppHandle& app) {
    LARK_TRY(const auto folder, app.app_data_folder());
    return Json(utf8_lossy(folder->path().string()));
}

}  // namespace lark
