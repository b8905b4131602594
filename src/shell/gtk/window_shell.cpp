#include "shell/gtk/window_shell.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <optional>

#include "shell/gtk/app_origin.h"
#include "shell/gtk/command_scheme.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/main_window.h"
#include "shell/gtk/page_scheme.h"
#include "shell/gtk/page_view.h"
#include "shell/gtk/web_context.h"
#include "shell/gtk/window_app.h"

namespace lark {
namespace {

constexpr const char* no_display_text = "failed to initialize GTK: cannot open display";

struct PageLoadWatch {
    std::function<void(WebKitWebView*)> on_loaded;
    bool reported = false;
};

void report_first_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto& watch = *static_cast<PageLoadWatch*>(data);
    if (event != WEBKIT_LOAD_FINISHED || watch.reported) return;
    watch.reported = true;
    watch.on_loaded(view);
}

gboolean close_requested(GtkWidget*, GdkEvent*, gpointer app) {
    // The process ends with the loop; nothing needs tearing down first.
    static_cast<WindowApp*>(app)->request_exit(0);
    return TRUE;
}

const WindowSettings& main_window_settings(const AppContext& context) {
    static const WindowSettings* defaults = new WindowSettings();
    return context.windows.empty() ? *defaults : context.windows.front();
}

}  // namespace

int run_window_shell(int argc, char** argv, const WindowShellOptions& options) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "error while running the app: %s\n", no_display_text);
        return 101;
    }
    g_set_application_name(options.context.product_name.c_str());
    // Everything below lives until the process ends; detached threads may still use it at exit.
    auto* app = new WindowApp();
    const WindowSettings& settings = main_window_settings(options.context);

    // The page starts loading before the rest of the set-up: WebKit starts its web and network
    // processes as the load begins, and their start-up (seconds on a busy machine) then runs
    // beside ours. No command is answered before the event loop runs, and by then the bridge
    // has its dispatcher.
    auto data_folder = app->app_data_folder();
    WebKitWebContext* web_context = create_web_context(data_folder ? *data_folder : nullptr);
    if (options.on_web_context) options.on_web_context(web_context);
    auto* bridge = new CommandBridge{};
    register_page_scheme(web_context, options.context);
    register_command_scheme(web_context, *bridge);
    WebKitWebView* view = create_page_view(web_context);
    bridge->page_view = view;
    save_downloads_to_user_folder(web_context, view);
    if (options.on_page_loaded)
        g_signal_connect(view, "load-changed", G_CALLBACK(report_first_load),
                         new PageLoadWatch{options.on_page_loaded});
    webkit_web_view_load_uri(view, page_address(settings.url).c_str());

    // The window is shown before the commands are set up, and the request leaves for the X
    // server at once rather than with the loop's first flush: what is not needed to show the
    // window comes after it. No command is answered before the loop runs.
    GtkWidget* window = create_main_window(settings);
    g_signal_connect(window, "delete-event", G_CALLBACK(close_requested), app);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    gdk_display_flush(gtk_widget_get_display(window));
    set_icon_when_idle(window, options.context.default_window_icon_png);

    bridge->dispatcher = options.start_app ? options.start_app(*app) : nullptr;
    if (!bridge->dispatcher) {
        std::fprintf(stderr, "error while running the app: the commands could not be set up\n");
        return 101;
    }
    return app->run_event_loop();
}

}  // namespace lark
