#include "shell/gtk/main_window.h"

#include <gtk/gtk.h>

namespace lark {
namespace {

// Decodes the PNG; nothing when it does not decode.
GdkPixbuf* decode_icon(std::string_view png) {
    if (png.empty()) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GdkPixbuf* icon = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        icon = gdk_pixbuf_loader_get_pixbuf(loader);
        if (icon) g_object_ref(icon);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return icon;
}

}  // namespace

GtkWidget* create_main_window(const WindowSettings& settings) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, settings.title.c_str());
    gtk_window_set_default_size(window, settings.width, settings.height);
    gtk_window_set_resizable(window, settings.resizable ? TRUE : FALSE);
    GdkGeometry limits{};
    limits.min_width = settings.min_width;
    limits.min_height = settings.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    return widget;
}

void set_icon_when_idle(GtkWidget* window, std::string_view icon_png) {
    if (icon_png.empty()) return;
    struct PendingIcon {
        GtkWidget* window;
        std::string_view png;  // packed into the executable: lives as long as the process
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            const auto* pending = static_cast<const PendingIcon*>(data);
            if (GdkPixbuf* icon = decode_icon(pending->png)) {
                gtk_window_set_icon(GTK_WINDOW(pending->window), icon);
                g_object_unref(icon);
            }
            return G_SOURCE_REMOVE;
        },
        new PendingIcon{window, icon_png}, [](gpointer data) { delete static_cast<PendingIcon*>(data); });
}

}  // namespace lark
