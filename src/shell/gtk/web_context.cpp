#include "shell/gtk/web_context.h"

#include <webkit2/webkit2.h>

#include "common/folders.h"

namespace lark {

std::filesystem::path web_view_data_folder(const std::filesystem::path& app_data_folder) {
    return app_data_folder / "webview";
}

WebKitWebContext* create_web_context(const std::optional<std::filesystem::path>& app_data_folder) {
    if (!app_data_folder) return webkit_web_context_new();
    const auto folder = web_view_data_folder(*app_data_folder);
    const auto data = folder / "data";
    const auto cache = folder / "cache";
    // A failure shows later as storage that does not persist; the window opens either way.
    (void)create_private_folders(data);
    (void)create_private_folders(cache);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                        "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    return context;
}

}  // namespace lark
