#include "window_checks.h"

#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>

#include "shell/gtk/app_origin.h"

namespace lark::testing {
namespace {

int failures = 0;
int passes = 0;

gboolean keep_waking(gpointer) { return G_SOURCE_CONTINUE; }

struct JsCall {
    bool done = false;
    std::string result;
};

void js_finished(GObject* view, GAsyncResult* result, gpointer data) {
    auto& call = *static_cast<JsCall*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (error) {
        call.result = std::string("error: ") + error->message;
        g_error_free(error);
    } else {
        char* text = jsc_value_to_string(value);
        call.result = text ? text : "";
        g_free(text);
        g_object_unref(value);
    }
    call.done = true;
}

struct Snapshot {
    bool done = false;
    bool saved = false;
    std::string path;
    std::optional<SnapshotArea> area;
};

void snapshot_taken(GObject* view, GAsyncResult* result, gpointer data) {
    auto& snapshot = *static_cast<Snapshot*>(data);
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (surface) {
        cairo_surface_t* saved = surface;
        if (snapshot.area) {
            const SnapshotArea& area = *snapshot.area;
            saved = cairo_surface_create_for_rectangle(surface, area.x, area.y, area.width, area.height);
        }
        snapshot.saved = cairo_surface_write_to_png(saved, snapshot.path.c_str()) == CAIRO_STATUS_SUCCESS;
        if (saved != surface) cairo_surface_destroy(saved);
        cairo_surface_destroy(surface);
    }
    snapshot.done = true;
}

}  // namespace

void check(bool passed, const std::string& what) {
    if (passed) {
        ++passes;
        std::printf("ok    %s\n", what.c_str());
    } else {
        ++failures;
        std::printf("FAIL  %s\n", what.c_str());
    }
    std::fflush(stdout);
}

void check_equal(const std::string& what, const std::string& actual, const std::string& expected) {
    check(actual == expected,
          what + (actual == expected ? "" : ": got \"" + actual + "\", expected \"" + expected + "\""));
}

void check_prefix(const std::string& what, const std::string& actual, const std::string& prefix) {
    const bool starts = actual.rfind(prefix, 0) == 0;
    check(starts, what + (starts ? "" : ": got \"" + actual + "\", expected a start of \"" + prefix + "\""));
}

int report() {
    std::printf("%d passed, %d failed\n", passes, failures);
    return failures == 0 && passes > 0 ? 0 : 1;
}

void spin_for(double seconds) {
    spin_until([] { return false; }, seconds);
}

bool spin_until(const std::function<bool()>& condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const guint waker = g_timeout_add(20, keep_waking, nullptr);
    bool holds = condition();
    while (!holds && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        holds = condition();
    }
    g_source_remove(waker);
    return holds;
}

void run_soon(std::function<void()> work) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void stop_after_seconds(unsigned seconds) {
    g_timeout_add_seconds(
        seconds,
        [](gpointer) -> gboolean {
            std::printf("FAIL  the test did not finish in time\n");
            std::fflush(stdout);
            _exit(1);
        },
        nullptr);
}

std::string run_js(WebKitWebView* view, const char* body, const std::map<std::string, std::string>& arguments) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [name, value] : arguments)
        g_variant_builder_add(&builder, "{sv}", name.c_str(), g_variant_new_string(value.c_str()));
    // A call that does not finish in time is left to its callback, which may still come.
    auto* call = new JsCall();
    webkit_web_view_call_async_javascript_function(view, body, -1, g_variant_builder_end(&builder), nullptr, nullptr,
                                                   nullptr, js_finished, call);
    if (!spin_until([&] { return call->done; }, 20)) return "error: no answer in time";
    std::string result = std::move(call->result);
    delete call;
    return result;
}

SizeHints size_hints(GtkWindow* window) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    XSizeHints hints{};
    long supplied = 0;
    SizeHints limits{"none", "none"};
    if (!XGetWMNormalHints(GDK_DISPLAY_XDISPLAY(gdk_window_get_display(surface)), GDK_WINDOW_XID(surface), &hints,
                           &supplied))
        return limits;
    if (hints.flags & PMinSize)
        limits.minimum = std::to_string(hints.min_width) + "x" + std::to_string(hints.min_height);
    if (hints.flags & PMaxSize)
        limits.maximum = std::to_string(hints.max_width) + "x" + std::to_string(hints.max_height);
    return limits;
}

std::vector<int> web_processes() {
    std::vector<int> found;
    std::ifstream children("/proc/self/task/" + std::to_string(getpid()) + "/children");
    int child = 0;
    while (children >> child) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with("WebKitWebProces")) found.push_back(child);
    }
    return found;
}

bool is_page_uri(const char* uri) { return uri && is_app_page_address(uri); }

bool save_snapshot(WebKitWebView* view, const std::string& png_path, std::optional<SnapshotArea> area) {
    auto* snapshot = new Snapshot();
    snapshot->path = png_path;
    snapshot->area = area;
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 snapshot_taken, snapshot);
    if (!spin_until([&] { return snapshot->done; }, 20)) return false;
    const bool saved = snapshot->saved;
    delete snapshot;
    return saved;
}

}  // namespace lark::testing
