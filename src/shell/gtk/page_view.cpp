#include "shell/gtk/page_view.h"

#include <webkit2/webkit2.h>

#include "shell/gtk/navigation_policy.h"
#include "shell/gtk/zoom_guard.h"

namespace lark {

bool has_gpu_render_node(const std::filesystem::path& devices) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(devices, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

WebKitWebView* create_page_view(WebKitWebContext* web_context) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_html5_local_storage(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Compositing on emulated GL costs seconds before the first paint (its shaders are compiled
    // on the processor) and more processor time than drawing the page directly afterwards.
    if (!has_gpu_render_node())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings", settings, nullptr));
    g_object_unref(settings);
    keep_to_app_page(view);
    keep_zoom_fixed(view);
    return view;
}

}  // namespace lark
