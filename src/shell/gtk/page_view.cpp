#include "shell/gtk/page_view.h"

#include <webkit2/webkit2.h>

#include "shell/gtk/navigation_policy.h"
#include "shell/gtk/zoom_guard.h"

namespace lark {

WebKitWebView* create_page_view(WebKitWebContext* web_context) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_html5_local_storage(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings", settings, nullptr));
    g_object_unref(settings);
    keep_to_app_page(view);
    keep_zoom_fixed(view);
    return view;
}

}  // namespace lark
