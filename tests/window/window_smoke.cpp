// window_smoke <capture.png> [--remember <token>] [--expect-remembered <token>] [--exit-from-thread <code>]
//
// Runs the real window with the packed page (under Xvfb) and checks it from the inside: the
// window's size and limits, page serving, the command bridge with a main-thread and a task
// command, the page's policy, refused navigations, fixed zoom and downloads into the user's
// Downloads folder. Saves a picture of the page, closes the window and expects exit code 0.
// With --remember the page stores the token in local storage; with --expect-remembered a later
// run finds it there. With --exit-from-thread the run ends by an exit request from another thread
// instead, and expects that exit code.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/setup.h"
#include "shell/app_context.h"
#include "shell/gtk/window_shell.h"
#include "window_checks.h"

namespace {

using namespace lark;
using namespace lark::testing;
namespace fs = std::filesystem;

struct SmokeRun {
    std::string capture_path;
    std::string remember;
    std::string expect_remembered;
    int exit_from_thread = -1;
    AppHandle* app = nullptr;
    int setup_runs = 0;
    bool setup_on_main_thread = false;
    bool window_shown_before_setup = false;
    const AppContext* context = nullptr;
};

SmokeRun run;

GtkWindow* window_of(WebKitWebView* view) { return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))); }

void check_window_geometry(WebKitWebView* view) {
    GtkWindow* window = window_of(view);
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    check_equal("inner size", std::to_string(width) + "x" + std::to_string(height), "1100x720");
    check_equal("title", gtk_window_get_title(window), "Larkspan");
    check(gtk_window_get_resizable(window), "the window is resizable");
    check(run.context->default_window_icon_png.empty() || gtk_window_get_icon(window) != nullptr,
          "the window has the build's icon");

    const SizeHints hints = size_hints(window);
    check_equal("minimum size hint", hints.minimum, "800x520");
    check_equal("maximum size hint", hints.maximum, "none");

    gtk_window_resize(window, 400, 300);
    spin_for(0.5);
    gtk_window_get_size(window, &width, &height);
    check(width >= 800 && height >= 520, "the window does not shrink below 800x520");
    // Asks for a size and waits (five seconds at most) until the window has it.
    const auto resize_to = [&](int wanted_width, int wanted_height) {
        gtk_window_resize(window, wanted_width, wanted_height);
        spin_until(
            [&] {
                gtk_window_get_size(window, &width, &height);
                return width == wanted_width && height == wanted_height;
            },
            5);
    };
    resize_to(1400, 900);
    check_equal("size after growing", std::to_string(width) + "x" + std::to_string(height), "1400x900");
    resize_to(1100, 720);
}

// A command call exactly as the page makes one: status and text of the answer.
constexpr const char* call_command_js = R"(
    const response = await fetch(`ipc://localhost/${encodeURIComponent(name)}`, {
        method: "POST", headers: {"Content-Type": "application/json"}, body});
    return `${response.status} ${await response.text()}`;
)";

std::string call_command(WebKitWebView* view, const std::string& name, const std::string& body) {
    return run_js(view, call_command_js, {{"name", name}, {"body", body}});
}

void check_command_bridge(WebKitWebView* view) {
    check_equal("get_store without name", call_command(view, "get_store", "{}"),
                "400 invalid args `name` for command `get_store`: command get_store missing required key name");
    check_equal("unknown command", call_command(view, "getStore", "{}"), "400 Command getStore not found");
    check_prefix("get_store with name 5", call_command(view, "get_store", R"({"name":5})"),
                 "400 invalid args `name` for command `get_store`: ");
    // Any answer, a reply or an error text, has made the round trip; a task's comes back from the
    // worker pool.
    for (const char* name : {"data_folder", "list_adapters"}) {
        const std::string answer = call_command(view, name, "{}");
        check(answer.rfind("200 ", 0) == 0 || (answer.rfind("400 ", 0) == 0 && answer.size() > 4),
              std::string(name) + " answers: " + answer);
    }
    check_equal("a command name is percent-decoded", call_command(view, "get store", "{}"),
                "400 Command get store not found");
    check_equal("the page is a secure context with crypto.subtle",
                run_js(view, "return typeof fetch === 'function' && window.isSecureContext && !!crypto.subtle;", {}),
                "true");
}

int finished_loads = 0;

void count_finished_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) ++finished_loads;
}

bool load_and_wait(WebKitWebView* view, const std::string& address) {
    const int before = finished_loads;
    webkit_web_view_load_uri(view, address.c_str());
    return spin_until([&] { return finished_loads > before; }, 20);
}

// The page's own policy has no 'self' in connect-src, so the page cannot fetch its own files;
// they are checked as the main document the view loads. The policy in force is the one a
// refused inline script reports.
constexpr const char* document_js = R"(
    const policy = new Promise((resolve) => {
        document.addEventListener("securitypolicyviolation", (event) => resolve(event.originalPolicy), {once: true});
        setTimeout(() => resolve("none"), 2000);
    });
    const script = document.createElement("script");
    script.textContent = "window.inlineScriptRan = true;";
    document.head.appendChild(script);
    return `${document.contentType} ${await policy === csp ? "policy" : "no policy"} ${document.title}`;
)";

std::string main_document(WebKitWebView* view) {
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
    WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
    if (!response) return "no response";
    return std::to_string(webkit_uri_response_get_status_code(response)) + " " +
           run_js(view, document_js, {{"csp", run.context->csp}});
}

void check_page_files(WebKitWebView* view) {
    g_signal_connect(view, "load-changed", G_CALLBACK(count_finished_load), nullptr);
    for (const char* path : {"/", "/index.html?x=1", "/index.html/", "/assets/x-12345678.js", "/index.html"}) {
        const std::string address = std::string("larkspan://localhost") + path;
        check(load_and_wait(view, address), "the view loads " + address);
        check_equal("the document at " + address, main_document(view), "200 text/html policy Larkspan");
    }
}

void check_bridge_refuses_other_views(WebKitWebView* view) {
    GtkWidget* holder = gtk_offscreen_window_new();
    auto* other = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(webkit_web_view_get_context(view)));
    gtk_container_add(GTK_CONTAINER(holder), GTK_WIDGET(other));
    gtk_widget_show_all(holder);
    const int before = finished_loads;
    g_signal_connect(other, "load-changed", G_CALLBACK(count_finished_load), nullptr);
    webkit_web_view_load_uri(other, "larkspan://localhost/index.html");
    spin_until([&] { return finished_loads > before; }, 20);
    check_equal("a page in another view", call_command(other, "get_store", R"({"name":"labels"})"),
                "403 Commands are answered only for the app's own page.");
    gtk_widget_destroy(holder);
}

constexpr const char* data_image_js = R"(
    const image = new Image();
    const loaded = new Promise((resolve) => { image.onload = () => resolve("loaded"); image.onerror = () => resolve("failed"); });
    image.src = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==";
    return await loaded;
)";

// A flag is a file of the page's own, fetched when a badge shows it, not an image written into
// the stylesheet.
constexpr const char* flag_image_js = R"js(
    const badge = document.createElement("span");
    badge.className = "fi fi-us";
    document.body.appendChild(badge);
    const url = /^url\("?(.*?)"?\)$/.exec(getComputedStyle(badge).backgroundImage)?.[1] ?? "none";
    badge.remove();
    const image = new Image();
    const loaded = new Promise((resolve) => { image.onload = () => resolve("loaded"); image.onerror = () => resolve("failed"); });
    image.src = url;
    return `${new URL(url, location.href).protocol} ${await loaded}`;
)js";

constexpr const char* foreign_fetch_js = R"(
    try { await fetch("http://127.0.0.1:9/"); return "reached"; } catch (error) { return "refused"; }
)";

void check_page_policy(WebKitWebView* view) {
    check_equal("an inline script does not run", run_js(view, "return String(window.inlineScriptRan === true);", {}),
                "false");
    check_equal("a data: image shows", run_js(view, data_image_js, {}), "loaded");
    check_equal("a flag from the page's files", run_js(view, flag_image_js, {}), "larkspan: loaded");
    check_equal("a fetch to another origin", run_js(view, foreign_fetch_js, {}), "refused");
    check_equal("window.open", run_js(view, "return String(window.open('larkspan://localhost/index.html'));", {}),
                "null");
}

// Port 1420 on loopback: nothing answers there, and unlike some low ports the web view does not
// hold it back itself, so a refusal is the window's own.
constexpr const char* link_click_js = R"(
    const link = document.createElement("a");
    link.href = "http://127.0.0.1:1420/link";
    document.body.appendChild(link);
    link.click();
    link.remove();
    return "";
)";

void check_navigation_refused(WebKitWebView* view) {
    run_js(view, "window.stillHere = true; return '';", {});
    webkit_web_view_load_uri(view, "http://127.0.0.1:1420/");
    spin_for(1.0);
    run_js(view, "window.location.href = 'http://127.0.0.1:1420/elsewhere'; return '';", {});
    spin_for(1.0);
    run_js(view, link_click_js, {});
    spin_for(1.0);
    check(is_page_uri(webkit_web_view_get_uri(view)), "the view stays on the app's page");
    check_equal("the page was not replaced", run_js(view, "return `${location.origin} ${window.stillHere}`;", {}),
                "larkspan://localhost true");
}

// True when the view's handlers swallow the event.
bool view_holds_back(WebKitWebView* view, GdkEvent* event) {
    reinterpret_cast<GdkEventAny*>(event)->window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view))));
    const bool held = gtk_widget_event(GTK_WIDGET(view), event);
    gdk_event_free(event);
    return held;
}

void check_zoom_fixed(WebKitWebView* view) {
    for (const auto& [key, name] : {std::pair{GDK_KEY_plus, "plus"},
                                    {GDK_KEY_minus, "minus"},
                                    {GDK_KEY_0, "0"},
                                    {GDK_KEY_KP_Add, "keypad plus"}}) {
        GdkEvent* press = gdk_event_new(GDK_KEY_PRESS);
        press->key.keyval = key;
        press->key.state = GDK_CONTROL_MASK;
        check(view_holds_back(view, press), std::string("Ctrl+") + name + " is held back from the view");
    }
    GdkEvent* wheel = gdk_event_new(GDK_SCROLL);
    wheel->scroll.direction = GDK_SCROLL_UP;
    wheel->scroll.state = GDK_CONTROL_MASK;
    check(view_holds_back(view, wheel), "Ctrl+wheel is held back from the view");
    webkit_web_view_set_zoom_level(view, 2.0);
    check(webkit_web_view_get_zoom_level(view) == 1.0, "the zoom level stays 1");
}

// As the page's own download helper does it: the address is revoked right after the click.
constexpr const char* download_js = R"(
    const bytes = kind === "bytes" ? Uint8Array.from({length: 256}, (_, i) => i) : text;
    const address = URL.createObjectURL(new Blob([bytes], {type: "application/octet-stream"}));
    const link = document.createElement("a");
    link.href = address;
    link.download = name;
    link.click();
    URL.revokeObjectURL(address);
    return "";
)";

std::string file_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void note_download_failure(WebKitDownload*, GError* error, gpointer outcome) {
    *static_cast<std::string*>(outcome) =
        g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER) ? "cancelled"
                                                                                               : error->message;
}

// A download of an address that is not the page's own is cancelled before anything is fetched.
void check_foreign_download_cancelled(WebKitWebView* view) {
    auto* outcome = new std::string();  // the signal may come late; never freed
    WebKitDownload* download = webkit_web_view_download_uri(view, "http://127.0.0.1:1420/elsewhere.txt");
    g_signal_connect(download, "failed", G_CALLBACK(note_download_failure), outcome);
    spin_until([&] { return !outcome->empty(); }, 10);
    check_equal("a download from another origin", *outcome, "cancelled");
}

void check_downloads(WebKitWebView* view) {
    const fs::path folder = fs::path(std::getenv("HOME")) / "Downloads";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    run_js(view, download_js, {{"name", "smoke-report.txt"}, {"kind", "text"}, {"text", "first"}});
    check(spin_until([&] { return file_text(folder / "smoke-report.txt") == "first"; }, 20),
          "a download is saved into a new Downloads folder");
    run_js(view, download_js, {{"name", "smoke-report.txt"}, {"kind", "text"}, {"text", "second"}});
    check(spin_until([&] { return file_text(folder / "smoke-report (1).txt") == "second"; }, 20),
          "a second download of the same name gets \" (1)\"");
    check_equal("the first download is kept", file_text(folder / "smoke-report.txt"), "first");
    std::string all_bytes;
    for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<char>(i));
    run_js(view, download_js, {{"name", "capture é.pcap"}, {"kind", "bytes"}, {"text", ""}});
    check(spin_until([&] { return file_text(folder / "capture é.pcap") == all_bytes; }, 20),
          "bytes are saved unchanged under a name with non-ASCII letters");
    run_js(view,
           "const a = document.createElement('a'); a.href = 'data:text/plain,from%20data'; a.download = 'data.txt'; "
           "a.click(); return '';",
           {});
    check(spin_until([&] { return file_text(folder / "data.txt") == "from data"; }, 20),
          "a download of a data: address is saved");
    check_foreign_download_cancelled(view);
}

// Local storage is written to disk by the web view in the background; the token is looked for in
// its files before the window closes.
bool data_folder_holds(const std::string& token) {
    const fs::path folder = fs::path(std::getenv("XDG_DATA_HOME")) / "app.larkspan.desktop" / "webview";
    std::string wide;
    for (char c : token) wide.append({c, '\0'});
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_regular_file()) continue;
        const std::string bytes = file_text(it->path());
        if (bytes.find(token) != std::string::npos || bytes.find(wide) != std::string::npos) return true;
    }
    return false;
}

void check_local_storage(WebKitWebView* view) {
    if (!run.remember.empty()) {
        run_js(view, "localStorage.setItem('larkspan-smoke', token); return '';", {{"token", run.remember}});
        check(spin_until([] { return data_folder_holds(run.remember); }, 30),
              "local storage is written into the app data folder");
    }
    if (!run.expect_remembered.empty())
        check_equal("local storage kept from the last run",
                    run_js(view, "return String(localStorage.getItem('larkspan-smoke'));", {}), run.expect_remembered);
}

void save_capture(WebKitWebView* view) {
    spin_until(
        [&] {
            return run_js(view, "return String(document.getElementById('root')?.childElementCount > 0);", {}) == "true";
        },
        10);
    check(save_snapshot(view, run.capture_path), "a picture of the page is saved");
}

void check_setup_ran_first() {
    check(run.setup_runs == 1 && run.setup_on_main_thread, "the set-up step ran once, on the main thread");
    check(run.window_shown_before_setup, "the window was shown before the commands were set up");
    const char* data_home = std::getenv("XDG_DATA_HOME");
    check(data_home && fs::is_directory(fs::path(data_home) / "app.larkspan.desktop" / "ipdb"),
          "the set-up step made the ipdb folder before the page loaded");
}

void finish(WebKitWebView* view) {
    if (run.exit_from_thread < 0) {
        gtk_window_close(window_of(view));
        return;
    }
    AppHandle* app = run.app;
    const int code = run.exit_from_thread;
    std::thread([app, code] { app->request_exit(code); }).detach();
}

void run_checks(WebKitWebView* view) {
    check_setup_ran_first();
    check_window_geometry(view);
    check_page_files(view);
    check_command_bridge(view);
    check_bridge_refuses_other_views(view);
    check_page_policy(view);
    check_navigation_refused(view);
    check_zoom_fixed(view);
    check_downloads(view);
    check_local_storage(view);
    save_capture(view);
    finish(view);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: window_smoke <capture.png> [--remember <token>] [--expect-remembered <token>]"
                     " [--exit-from-thread <code>]\n");
        return 2;
    }
    run.capture_path = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--remember") run.remember = argv[i + 1];
        if (option == "--expect-remembered") run.expect_remembered = argv[i + 1];
        if (option == "--exit-from-thread") run.exit_from_thread = std::atoi(argv[i + 1]);
    }
    // Only a guard against a hang: a machine busy with the other suites can take minutes here.
    stop_after_seconds(180);

    // As in the desktop process, none of these is ever destroyed.
    auto* context = new AppContext(build_generated_context());
    run.context = context;
    const auto main_thread = std::this_thread::get_id();
    auto start_app = [main_thread](AppHandle& app) -> const Dispatcher* {
        run.app = &app;
        ++run.setup_runs;
        run.setup_on_main_thread = std::this_thread::get_id() == main_thread;
        // The commands are set up after the window is shown: nothing of theirs holds it up.
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next)
            if (gtk_widget_get_mapped(GTK_WIDGET(item->data))) run.window_shown_before_setup = true;
        g_list_free(windows);
        auto started = App::start(app, read_app_environment(), 4);
        if (!started) return nullptr;
        App* running = started->release();
        setup_app(app, running->states().ipdb, {});
        return &running->dispatcher();
    };
    auto on_page_loaded = [](WebKitWebView* view) { run_soon([view] { run_checks(view); }); };
    const int exit_code = run_window_shell(1, argv, WindowShellOptions{*context, start_app, on_page_loaded});

    check_equal("exit code at the end", std::to_string(exit_code),
                std::to_string(run.exit_from_thread < 0 ? 0 : run.exit_from_thread));
    return report();
}
