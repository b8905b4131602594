#include "shell/gtk/web_context.h"

#include <webkit2/webkit2.h>

namespace lark {

std::filesystem::path web_view_data_folder(const std::filesystem::path& app_data_folder) {
    return app_data_folder / web_view_folder_name;
}

WebKitWebContext* create_web_context(const std::shared_ptr<const HeldFolder>& app_data_folder) {
    if (!app_data_folder) return webkit_web_context_new();
    auto folder = app_data_folder->subfolder(web_view_folder_name);
    if (!folder) return webkit_web_context_new();
    auto data = folder->subfolder("data");
    auto cache = folder->subfolder("cache");
    // A failure shows later as storage that does not persist; the window opens either way.
    if (!data || !cache) return webkit_web_context_new();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data->path().c_str(), "base-cache-directory", cache->path().c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    return context;
}

}  // namespace lark
