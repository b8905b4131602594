#include "services/stores.h"

#include <algorithm>

#include "common/json_pretty.h"
#include "services/settings.h"

namespace lark {
namespace {

constexpr const char* filters_file_name = "filters.json";

std::string damaged_and_kept_text(std::string_view damaged_text, const std::filesystem::path& kept) {
    std::string text(damaged_text);
    text.append(" It was kept as ").append(kept.filename().string()).append(".");
    return text;
}

std::string damaged_and_unreadable_text(std::string_view damaged_text, const std::string& system_text) {
    std::string text(damaged_text);
    text.append(" (").append(system_text).append(")");
    return text;
}

}  // namespace

Result<std::filesystem::path> filters_path(AppHandle& app) { return app_data_file(app, filters_file_name); }

Result<std::filesystem::path> store_path(AppHandle& app, std::string_view name) {
    if (std::find(STORE_NAMES.begin(), STORE_NAMES.end(), name) == STORE_NAMES.end()) return fail(unknown_store_text);
    return app_data_file(app, std::string(name) + ".json");
}

Result<Json> read_store_file(const std::filesystem::path& path, std::string_view damaged_text) {
    auto bytes = read_whole_file(path);
    if (!bytes) {
        if (bytes.error().missing()) return Json(nullptr);
        return fail(damaged_and_unreadable_text(damaged_text, bytes.error().text));
    }
    auto value = parse_json_strict(*bytes);
    if (value) {
        sort_object_keys(*value);
        return value;
    }
    auto kept = move_aside(path);
    if (!kept) return fail(std::string(damaged_text));
    return fail(damaged_and_kept_text(damaged_text, *kept));
}

Status write_store_file(const std::filesystem::path& path, const Json& value, const AtomicWriteHooks& hooks) {
    return write_file_atomically(path, write_pretty_json(value, KeyOrder::byte_order), hooks);
}

CommandReply get_filters(AppHandle& app) {
    LARK_TRY(const auto path, filters_path(app));
    return read_store_file(path, damaged_filters_text);
}

CommandReply save_filters(AppHandle& app, const Json& filters) {
    LARK_TRY(const auto path, filters_path(app));
    LARK_CHECK(write_store_file(path, filters));
    return Json(nullptr);
}

CommandReply get_store(AppHandle& app, const std::string& name) {
    LARK_TRY(const auto path, store_path(app, name));
    return read_store_file(path, damaged_store_text);
}

CommandReply save_store(AppHandle& app, const std::string& name, const Json& value) {
    LARK_TRY(const auto path, store_path(app, name));
    LARK_CHECK(write_store_file(path, value));
    return Json(nullptr);
}

}  // namespace lark
