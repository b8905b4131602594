// window_screenshots [--admin] <folder> [<capture file>]
//
// Pictures of every view of the real window (under Xvfb), at 1100x720 and at 800x600, for a
// person to look at: <folder>/<view>-<width>x<height>.png. The data folder is the caller's
// (XDG_DATA_HOME), so the views show whatever it holds; a capture file given is opened in the
// Capture view first, and its packet table is pictured as well. Ends with exit code 0 when every
// picture was saved.
//
// With --admin the window first creates the account "root" in its Settings view, which the sync
// server the page is built to reach makes an administrator (signed_in_admin.sh starts it), and
// checks, at 800x600, that the Admin item arriving after the sign-in moves no other item of the
// navigation strip. The pictures are then named admin-<view>-<size>.png, Admin's own view among
// them, with the strip alone (admin-nav-<size>.png) and the Devices view after a scan of the
// window's network with this computer's rows in view (admin-devices-after-scan-<size>.png); at
// each size every item of the strip is whole, clear of the logo, on one line and without sideways
// scrolling, and the scan's summary marks this computer without counting it.
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app_window.h"
#include "window_checks.h"

namespace {

using namespace lark::testing;

std::string folder;
std::string capture_file;
bool as_admin = false;

// Opens the file in the Capture view through its own file input, as a choice in the dialog does.
constexpr const char* open_file_js = R"js(
  const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
  const input = document.querySelector('input[type=file][aria-label="Capture file"]');
  if (!input) return "not yet";
  const files = new DataTransfer();
  files.items.add(new File([bytes], name));
  input.files = files.files;
  input.dispatchEvent(new Event("change", { bubbles: true }));
  return "ok";
)js";

constexpr const char* show_view_js = R"js(
  document.querySelector(`nav [data-nav="${view}"]`).click();
  return "ok";
)js";

constexpr const char* click_js = R"js(
  const button = [...document.querySelectorAll("[data-view]:not([hidden]) button")].find((b) => b.textContent.trim() === text);
  if (!button) return "missing";
  button.click();
  return "ok";
)js";

// Whether the shown view's text holds the given text.
constexpr const char* shows_text_js = R"js(
  const shown = document.querySelector("[data-view]:not([hidden])");
  return shown && shown.textContent.includes(text) ? "ok" : "no";
)js";

// The account card of Settings (shown by the caller) switched to its sign-up form.
constexpr const char* open_sign_up_js = R"js(
  const card = document.querySelector('[aria-labelledby="settings-account-heading"]');
  const button = card && [...card.querySelectorAll("button[type=button]")].find((b) => b.textContent.trim() === "Create account");
  if (!button) return "not yet";
  button.click();
  return "ok";
)js";

// Fills the sign-up form as typing does (the page's fields keep their text in its state, so the
// value goes in through the input element's own setter, followed by an input event), then sends it.
constexpr const char* sign_up_js = R"js(
  const card = document.querySelector('[aria-labelledby="settings-account-heading"]');
  const field = (label) => {
    const found = [...card.querySelectorAll("label")].find((l) => l.textContent.trim() === label);
    return found && document.getElementById(found.htmlFor);
  };
  const values = { Username: username, Email: `${username}@example.org`, Password: password, "Confirm password": password };
  if (Object.keys(values).some((label) => !field(label))) return "not yet";
  const set_value = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  for (const [label, value] of Object.entries(values)) {
    const input = field(label);
    set_value.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  }
  await new Promise((settled) => setTimeout(settled, 0));
  const submit = [...card.querySelectorAll("button[type=submit]")].find((b) => b.textContent.trim() === "Create account");
  if (!submit) return "no submit button";
  submit.click();
  return "ok";
)js";

constexpr const char* signed_in_js = R"js(
  const card = document.querySelector('[aria-labelledby="settings-account-heading"]');
  return card && card.textContent.includes("Signed in as") ? "ok" : "no";
)js";

constexpr const char* has_admin_item_js = R"js(
  return document.querySelector('nav [data-nav="admin"]') ? "ok" : "no";
)js";

// The strip as laid out, one line each: "strip <left> <right> <overflow> <logo right> <nav
// left> <nav top> <nav width> <nav height>", then "<item> <left> <right> <top> whole|cut" per item.
constexpr const char* strip_layout_js = R"js(
  const nav = document.querySelector("nav[aria-label=Main]");
  const buttons = [...nav.querySelectorAll("[data-nav]")];
  const strip = buttons[0].parentElement;
  const box = strip.getBoundingClientRect();
  const whole = nav.getBoundingClientRect();
  const lines = [[
    "strip", box.left, box.right, strip.scrollWidth - strip.clientWidth, nav.querySelector("img").getBoundingClientRect().right,
    whole.left, whole.top, whole.width, whole.height,
  ].join(" ")];
  for (const button of buttons) {
    const item = button.getBoundingClientRect();
    lines.push([button.dataset.nav, item.left, item.right, item.top, button.scrollWidth > button.clientWidth ? "cut" : "whole"].join(" "));
  }
  return lines.join("\n");
)js";

// Brings this computer's last row of the Devices table into view; the table's sideways overflow.
constexpr const char* own_rows_in_view_js = R"js(
  const rows = document.querySelectorAll("tr[data-this-computer]");
  if (rows.length === 0) return "no row";
  rows[rows.length - 1].scrollIntoView({ block: "nearest" });
  const box = rows[0].closest("table").parentElement;
  return String(box.scrollWidth - box.clientWidth);
)js";

constexpr const char* scroll_to_top_js = R"js(
  document.querySelector("main").scrollTo(0, 0);
  return "ok";
)js";

// The addresses of the Devices table's rows marked as this computer, in table order.
constexpr const char* own_rows_js = R"js(
  return [...document.querySelectorAll("tr[data-this-computer]")].map((row) => row.querySelector("td .font-mono").textContent).join(" ");
)js";

struct ItemBox {
    double left = 0;
    double right = 0;
    double top = 0;
    bool cut = false;
};

struct StripLayout {
    double left = 0;
    double right = 0;
    double overflow = 0;
    double logo_right = 0;
    SnapshotArea nav;
    std::map<std::string, ItemBox> items;
    std::string text;
};

StripLayout strip_layout(WebKitWebView* view) {
    StripLayout layout;
    layout.text = run_js(view, strip_layout_js, {});
    std::istringstream lines(layout.text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        if (name == "strip") {
            words >> layout.left >> layout.right >> layout.overflow >> layout.logo_right >> layout.nav.x >>
                layout.nav.y >> layout.nav.width >> layout.nav.height;
        } else {
            ItemBox item;
            std::string whole;
            words >> item.left >> item.right >> item.top >> whole;
            item.cut = whole != "whole";
            layout.items[name] = item;
        }
    }
    return layout;
}

std::string base64(const std::string& bytes) {
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string result(text);
    g_free(text);
    return result;
}

std::string size_name(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

std::string picture_path(const std::string& name, int width, int height) {
    return folder + "/" + (as_admin ? "admin-" : "") + name + "-" + size_name(width, height) + ".png";
}

void picture(WebKitWebView* view, const std::string& name, int width, int height) {
    const std::string path = picture_path(name, width, height);
    check(save_snapshot(view, path), "saved " + path);
}

// Asks the page until it answers "ok" or the time is up.
bool until_ok(WebKitWebView* view, const char* body, const std::map<std::string, std::string>& arguments,
              double seconds) {
    return spin_until([&] { return run_js(view, body, arguments) == "ok"; }, seconds);
}

void resize(GtkWindow* window, int width, int height) {
    gtk_window_resize(window, width, height);
    spin_until(
        [&] {
            int w = 0, h = 0;
            gtk_window_get_size(window, &w, &h);
            return w == width && h == height;
        },
        5);
    spin_for(1);
}

void open_capture_file(WebKitWebView* view) {
    std::ifstream in(capture_file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = capture_file.substr(capture_file.find_last_of('/') + 1);
    // The page may still be starting when it has loaded: asked again until its view is there.
    check(until_ok(view, open_file_js, {{"data", base64(bytes)}, {"name", name}}, 30), "opened the capture file");
    spin_for(3);
}

// Signs up as "root" from the Settings view and waits for the Admin item, checking that its
// arrival moves no item that was already in the strip.
void sign_in_as_admin(WebKitWebView* view) {
    check(until_ok(view, show_view_js, {{"view", "capture"}}, 30), "the strip is there");
    spin_for(1);
    const StripLayout before = strip_layout(view);
    std::printf("the strip before the sign-in:\n%s\n", before.text.c_str());
    check(!before.items.contains("admin"), "no Admin item before the sign-in");

    check_equal("showed settings", run_js(view, show_view_js, {{"view", "settings"}}), "ok");
    check(until_ok(view, open_sign_up_js, {}, 20), "opened the sign-up form");
    check(until_ok(view, sign_up_js, {{"username", "root"}, {"password", "correct horse"}}, 20), "sent the sign-up");
    check(until_ok(view, signed_in_js, {}, 60), "signed in");
    check(until_ok(view, has_admin_item_js, {}, 60), "the Admin item arrived");
    // The highlight slides to Settings meanwhile; the items themselves do not animate.
    spin_for(1);

    const StripLayout after = strip_layout(view);
    std::printf("the strip after the Admin item arrived:\n%s\n", after.text.c_str());
    for (const auto& [name, item] : before.items) {
        const auto found = after.items.find(name);
        const bool kept = found != after.items.end() && std::abs(found->second.left - item.left) < 0.5 &&
                          std::abs(found->second.right - item.right) < 0.5 &&
                          std::abs(found->second.top - item.top) < 0.5;
        check(kept, name + " stays where it was when Admin arrives");
    }
}

// Every item whole, on one line, inside the strip and clear of the logo, nothing to scroll
// sideways once the highlight has slid to its place.
void check_strip_fits(WebKitWebView* view, const std::string& where) {
    spin_until([&] { return strip_layout(view).overflow <= 0; }, 5);
    const StripLayout layout = strip_layout(view);
    check(layout.overflow <= 0, "no sideways scrolling in the strip at " + where);
    check(layout.items.contains("admin"), "the Admin item at " + where);
    const double line = layout.items.empty() ? 0 : layout.items.begin()->second.top;
    for (const auto& [name, item] : layout.items) {
        const std::string what = name + " at " + where;
        check(!item.cut, what + " is whole");
        check(item.left >= layout.logo_right && item.left >= layout.left - 0.5, what + " is clear of the logo");
        check(item.right <= layout.right + 0.5, what + " is inside the strip");
        check(std::abs(item.top - line) < 0.5, what + " is on the strip's one line");
    }
}

void picture_strip(WebKitWebView* view, int width, int height) {
    const StripLayout layout = strip_layout(view);
    const std::string path = picture_path("nav", width, height);
    check(save_snapshot(view, path, layout.nav), "saved " + path);
}

// Scans the window's network from the Devices view; this computer's own addresses are marked in
// the table and left out of the count of devices found.
void scan_devices(WebKitWebView* view) {
    check_equal("showed devices", run_js(view, show_view_js, {{"view", "devices"}}), "ok");
    check(until_ok(view, click_js, {{"text", "Start scan"}}, 20), "started the scan");
    check(until_ok(view, shows_text_js, {{"text", "Scan finished"}}, 120), "the scan finished");
    check(until_ok(view, shows_text_js, {{"text", "Found 1 device. They are in the table below."}}, 10),
          "the scan counts the other device alone");
    check(until_ok(view, shows_text_js, {{"text", "This computer is marked in the table and not counted."}}, 10),
          "the summary says that this computer is not counted");
    check_equal("this computer's rows", run_js(view, own_rows_js, {}), "10.77.0.1 fd77::1");
}

void take_pictures(WebKitWebView* view) {
    GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    const std::vector<std::pair<int, int>> sizes{{1100, 720}, {800, 600}};
    if (as_admin) {
        resize(window, 800, 600);
        sign_in_as_admin(view);
    }
    if (!capture_file.empty()) open_capture_file(view);
    if (as_admin) scan_devices(view);
    std::vector<std::string> views{"capture", "filters", "devices", "ip-storage", "vpn", "hotspot", "help", "settings"};
    if (as_admin) views.push_back("admin");
    for (const auto& [width, height] : sizes) {
        resize(window, width, height);
        if (as_admin) {
            check_strip_fits(view, size_name(width, height));
            picture_strip(view, width, height);
        }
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
            if (name == "devices" && as_admin) {
                check_equal("no sideways scrolling in the Devices table at " + size_name(width, height),
                            run_js(view, own_rows_in_view_js, {}), "0");
                spin_for(1);
                picture(view, "devices-after-scan", width, height);
                // The view keeps its scroll position: the next size's first picture of it starts at the top.
                run_js(view, scroll_to_top_js, {});
            }
        }
    }
    gtk_window_close(window);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    if (!words.empty() && words.front() == "--admin") {
        as_admin = true;
        words.erase(words.begin());
    }
    if (words.empty()) {
        std::fprintf(stderr, "usage: window_screenshots [--admin] <folder> [<capture file>]\n");
        return 2;
    }
    folder = words[0];
    if (words.size() > 1) capture_file = words[1];
    stop_after_seconds(600);
    run_app_window(argv, take_pictures);
    return report();
}
