// window_screenshots <folder> [<capture file>]
//
// Pictures of every view of the real window (under Xvfb), at 1100x720 and at 800x600, for a
// person to look at: <folder>/<view>-<width>x<height>.png. The data folder is the caller's
// (XDG_DATA_HOME), so the views show whatever it holds; a capture file given is opened in the
// Capture view first, and its packet table is pictured as well. Ends with exit code 0 when every
// picture was saved.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app_window.h"
#include "window_checks.h"

namespace {

using namespace lark;

std::string folder;
std::string capture_file;

// Opens the file in the Capture view through its own file input, as a choice in the dialog does.
constexpr const char* open_file_js = R"(
  const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
  const input = document.querySelector('input[type=file][aria-label="Capture file"]');
  if (!input) return "not yet";
  const files = new DataTransfer();
  files.items.add(new File([bytes], name));
  input.files = files.files;
  input.dispatchEvent(new Event("change", { bubbles: true }));
  return "ok";
)";

constexpr const char* show_view_js = R"(
  document.querySelector(`nav [data-nav="${view}"]`).click();
  return "ok";
)";

constexpr const char* click_js = R"(
  const button = [...document.querySelectorAll("[data-view]:not([hidden]) button")].find((b) => b.textContent.trim() === text);
  if (!button) return "missing";
  button.click();
  return "ok";
)";

std::string base64(const std::string& bytes) {
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string result(text);
    g_free(text);
    return result;
}

void picture(WebKitWebView* view, const std::string& name, int width, int height) {
    const std::string path = folder + "/" + name + "-" + std::to_string(width) + "x" + std::to_string(height) + ".png";
    check(save_snapshot(view, path), "saved " + path);
}

void take_pictures(WebKitWebView* view) {
    GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    if (!capture_file.empty()) {
        std::ifstream in(capture_file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = capture_file.substr(capture_file.find_last_of('/') + 1);
        // The page may still be starting when it has loaded: asked again until its view is there.
        const bool opened = spin_until(
            [&] {
                return run_js(view, open_file_js, {{"data", base64(bytes)}, {"name", name}}) == "ok";
            },
            30);
        check(opened, "opened the capture file");
        spin_for(3);
    }
    const std::vector<std::string> views{"capture", "filters", "devices", "ip-storage",
                                         "vpn",     "hotspot", "help",    "settings"};
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1100, 720}, {800, 600}}) {
        gtk_window_resize(window, width, height);
        spin_until(
            [&] {
                int w = 0, h = 0;
                gtk_window_get_size(window, &w, &h);
                return w == width && h == height;
            },
            5);
        spin_for(1);
        for (const auto& name : views) {
            check_equal("showed " + name, run_js(view, show_view_js, {{"view", name}}), "ok");
            spin_for(2.5);
            picture(view, name, width, height);
            if (name == "capture" && !capture_file.empty()) {
                check_equal("showed the traffic", run_js(view, click_js, {{"text", "Show traffic"}}), "ok");
                spin_for(2);
                picture(view, "capture-traffic", width, height);
                run_js(view, click_js, {{"text", "Back to IPs"}});
            }
        }
    }
    gtk_window_close(window);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_screenshots <folder> [<capture file>]\n");
        return 2;
    }
    folder = argv[1];
    if (argc > 2) capture_file = argv[2];
    stop_after_seconds(600);
    run_app_window(argv, take_pictures);
    return report();
}
