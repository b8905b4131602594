#include "services/stores.h"

#include <algorithm>

#include "common/json_pretty.h"
#include "services/settings.h"

namespace lark {
namespace {

std::string damaged_and_kept_text(std::string_view damaged_text, const std::string& kept) {
    std::string text(damaged_text);
    text.append(" It was kept as ").append(kept).append(".");
    return text;
}

std::string damaged_and_unreadable_text(std::string_view damaged_text, const std::string& system_text) {
    std::string text(damaged_text);
    text.append(" (").append(system_text).append(")");
    return text;
}

}  // namespace

Result<std::string> store_file_name(std::string_view name) {
    if (std::find(STORE_NAMES.begin(), STORE_NAMES.end(), name) == STORE_NAMES.end()) return fail(unknown_store_text);
    return std::string(name) + ".json";
}

Result<Json> read_store_file(const HeldFolder& folder, const std::string& file_name, std::string_view damaged_text) {
    auto bytes = folder.read(file_name);
    if (!bytes) {
        if (is_missing_file(bytes.error())) return Json(nullptr);
        return fail(damaged_and_unreadable_text(damaged_text, bytes.error().text()));
    }
    auto value = parse_json_strict(*bytes);
    if (value) {
        sort_object_keys(*value);
        return value;
    }
    auto kept = folder.move_aside(file_name);
    if (!kept) return fail(std::string(damaged_text));
    return fail(damaged_and_kept_text(damaged_text, *kept));
}

Status write_store_file(const HeldFolder& folder, const std::string& file_name, const Json& value,
                        const AtomicWriteHooks& hooks) {
    return folder.write_atomically(file_name, write_pretty_json(value, KeyOrder::byte_order), hooks);
}

CommandReply get_filters(AppHandle& app) {
    LARK_TRY(const auto folder, app.app_data_folder());
    return read_store_file(*folder, filters_file_name, damaged_filters_text);
}

CommandReply save_filters(AppHandle& app, const Json& filters) {
    LARK_TRY(const auto folder, app.app_data_folder());
    LARK_CHECK(write_store_file(*folder, filters_file_name, filters));
    return Json(nullptr);
}

CommandReply get_store(AppHandle& app, const std::string& name) {
    LARK_TRY(const std::string file_name, store_file_name(name));
    LARK_TRY(const auto folder, app.app_data_folder());
    return read_store_file(*folder, file_name, damaged_store_text);
}

CommandReply save_store(AppHandle& app, const std::string& name, const Json& value) {
    LARK_TRY(const std::string file_name, store_file_name(name));
    LARK_TRY(const auto folder, app.app_data_folder());
    LARK_CHECK(write_store_file(*folder, file_name, value));
    return Json(nullptr);
}

}  // namespace lark
