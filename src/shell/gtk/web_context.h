#pragma once
// The web view's context: its website data (local storage included) kept between runs in the
// app data folder.
#include <filesystem>
#include <optional>

typedef struct _WebKitWebContext WebKitWebContext;

namespace lark {

// The folder in which the web view keeps its data and cache, inside the app data folder.
std::filesystem::path web_view_data_folder(const std::filesystem::path& app_data_folder);

// With no app data folder the web view keeps its data where it does by default.
WebKitWebContext* create_web_context(const std::optional<std::filesystem::path>& app_data_folder);

}  // namespace lark
