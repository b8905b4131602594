#include "shell/gtk/zoom_guard.h"

#include <webkit2/webkit2.h>

namespace lark {
namespace {

gboolean block_zoom_keys(GtkWidget*, GdkEventKey* event, gpointer) {
    return (event->state & GDK_CONTROL_MASK) && is_zoom_key(event->keyval);
}

gboolean block_zoom_wheel(GtkWidget*, GdkEventScroll* event, gpointer) {
    return (event->state & GDK_CONTROL_MASK) != 0;
}

void reset_zoom(WebKitWebView* view, GParamSpec*, gpointer) {
    if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

}  // namespace

bool is_zoom_key(guint key_value) {
    switch (key_value) {
        case GDK_KEY_plus:
        case GDK_KEY_equal:
        case GDK_KEY_minus:
        case GDK_KEY_underscore:
        case GDK_KEY_0:
        case GDK_KEY_KP_Add:
        case GDK_KEY_KP_Subtract:
        case GDK_KEY_KP_0:
        case GDK_KEY_KP_Insert:
        case GDK_KEY_ZoomIn:
        case GDK_KEY_ZoomOut: return true;
        default: return false;
    }
}

void keep_zoom_fixed(WebKitWebView* view) {
    g_signal_connect(view, "key-press-event", G_CALLBACK(block_zoom_keys), nullptr);
    g_signal_connect(view, "scroll-event", G_CALLBACK(block_zoom_wheel), nullptr);
    // Whatever else would zoom (a gesture, a future default) is undone at once.
    g_signal_connect(view, "notify::zoom-level", G_CALLBACK(reset_zoom), nullptr);
}

}  // namespace lark
