#pragma once
// The web view's context: its website data (local storage included) kept between runs in the
// app data folder.
#include <filesystem>
#include <memory>

#include "common/held_folder.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace lark {

inline constexpr const char* web_view_folder_name = "webview";

// The folder in which the web view keeps its data and cache, inside the app data folder.
std::filesystem::path web_view_data_folder(const std::filesystem::path& app_data_folder);

// The folders are created through the held app data folder; the web view itself can only be
// given their paths. With no app data folder (or folders that cannot be created) the web view
// keeps its data where it does by default.
WebKitWebContext* create_web_context(const std::shared_ptr<const HeldFolder>& app_data_folder);

}  // namespace lark
