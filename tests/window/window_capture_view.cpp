// window_capture_view <picture folder> [packets...]
//
// The Capture view in the real window (WebKitGTK, under Xvfb) with capture files made in the
// page: for each number of packets (default 5000, the most a file import reads) a file is
// opened, and at 1100x720 and 800x600 the IP list and the packet table are checked: only the rows
// in view are in the page (at most a few hundred `tr`), the main area does not scroll, and at
// least 12 (1100x720) or 6 (800x600) rows are in view. A picture of each size and list is saved.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app_window.h"
#include "window_checks.h"

namespace {

using namespace lark::testing;

struct ViewRun {
    std::string folder;
    std::vector<std::string> sizes_of_files;
};

ViewRun run;

GtkWindow* window_of(WebKitWebView* view) { return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))); }

// Builds a capture file of `count` UDP packets between this computer and a thousand public
// addresses (two rounds out, one back) and hands it to the view's file input.
constexpr const char* open_file_js = R"(
    const count = Number(packets);
    const frame = 14 + 20 + 8 + 16;
    const buffer = new ArrayBuffer(24 + count * (16 + frame));
    const data = new DataView(buffer);
    data.setUint32(0, 0xa1b2c3d4, true);
    data.setUint16(4, 2, true);
    data.setUint16(6, 4, true);
    data.setUint32(16, 65535, true);
    data.setUint32(20, 1, true);
    const firsts = [1, 2, 3, 4, 5, 8, 9, 13, 23, 31, 37, 41, 45, 52, 62, 77, 81, 89, 94, 103, 151, 185, 195, 203, 212];
    let at = 24;
    for (let i = 0; i < count; i += 1) {
      const n = i % 1000;
      const far = [firsts[n % firsts.length], 0, Math.floor(n / firsts.length), (n % 250) + 1];
      const here = [192, 168, 77, 2];
      const out = Math.floor(i / 1000) % 3 !== 2;
      data.setUint32(at, 1765000000 + Math.floor(i / 1000), true);
      data.setUint32(at + 4, (i % 1000) * 1000, true);
      data.setUint32(at + 8, frame, true);
      data.setUint32(at + 12, frame, true);
      const f = at + 16;
      data.setUint16(f + 12, 0x0800);
      data.setUint8(f + 14, 0x45);
      data.setUint16(f + 16, 20 + 8 + 16);
      data.setUint8(f + 22, 64);
      data.setUint8(f + 23, 17);
      (out ? here : far).forEach((byte, k) => data.setUint8(f + 26 + k, byte));
      (out ? far : here).forEach((byte, k) => data.setUint8(f + 30 + k, byte));
      data.setUint16(f + 34, out ? 40000 + (i % 1000) : 443);
      data.setUint16(f + 36, out ? 443 : 40000 + (i % 1000));
      data.setUint16(f + 38, 8 + 16);
      at += 16 + frame;
    }
    const input = document.querySelector('input[aria-label="Capture file"]');
    const files = new DataTransfer();
    files.items.add(new File([buffer], "busy.pcap", { type: "application/vnd.tcpdump.pcap" }));
    input.files = files.files;
    input.dispatchEvent(new Event("change", { bubbles: true }));
    return "";
)";

constexpr const char* opened_js = R"(
    const line = [...document.querySelectorAll("p")].find((p) => p.textContent.startsWith("File: busy.pcap"));
    return line ? line.textContent : "";
)";

constexpr const char* click_js = R"(
    const target = [...document.querySelectorAll("button")].find((b) => b.textContent.trim().startsWith(text));
    if (!target) return "missing";
    target.click();
    return "clicked";
)";

// The table's `tr` count, whether the main area scrolls and the rows wholly in view.
constexpr const char* measure_js = R"(
    const table = document.querySelector(`table[aria-label="${name}"]`);
    if (!table) return "no table";
    const box = table.parentElement.getBoundingClientRect();
    const header = table.querySelector("thead th").getBoundingClientRect();
    const rows = [...table.querySelectorAll("tbody tr[data-address], tbody tr[data-row-id]")];
    const in_view = rows.filter((row) => {
      const { top, bottom } = row.getBoundingClientRect();
      return top >= box.top + header.height - 1 && bottom <= box.bottom + 1 && bottom <= window.innerHeight;
    }).length;
    const main = document.querySelector("main");
    return `tr=${table.querySelectorAll("tr").length} in_view=${in_view} main_scrolls=${main.scrollHeight > main.clientHeight}`;
)";

// Opens the IP list's context menu on its lowest whole row, or the Columns menu; answers with the
// menu's box and background.
constexpr const char* open_menu_js = R"(
    let menu;
    if (which === "context") {
      const table = document.querySelector('table[aria-label="IP list"]');
      const bottom = table.parentElement.getBoundingClientRect().bottom;
      const rows = [...table.querySelectorAll("tbody tr[data-address]")].filter((row) => row.getBoundingClientRect().bottom <= bottom);
      const box = rows[rows.length - 1].getBoundingClientRect();
      rows[rows.length - 1].dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: box.left + 300, clientY: box.top + box.height / 2 }));
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      menu = document.querySelector("[role=menu]");
    } else {
      [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Columns").click();
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      menu = [...document.querySelectorAll("p")].find((p) => p.textContent === "Visible columns")?.parentElement;
    }
    if (!menu) return "no menu";
    const { left, top, right, bottom } = menu.getBoundingClientRect();
    const inside = left >= 0 && top >= 0 && right <= innerWidth && bottom <= innerHeight;
    return `inside=${inside} background=${getComputedStyle(menu).backgroundColor}`;
)";

int number_after(const std::string& text, const std::string& key) {
    const auto at = text.find(key + "=");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size() + 1);
}

void check_sizes(WebKitWebView* view, const std::string& packets) {
    struct Size {
        int width, height, rows;
    };
    for (const Size size : {Size{1100, 720, 12}, Size{800, 600, 6}}) {
        gtk_window_resize(window_of(view), size.width, size.height);
        spin_for(1.0);
        const std::string where = std::to_string(size.width) + "x" + std::to_string(size.height);
        for (const auto& [list, button] :
             {std::pair<std::string, std::string>{"IP list", "Back to IPs"}, {"Captured packets", "Show traffic"}}) {
            run_js(view, click_js, {{"text", button}});
            if (list == "Captured packets") run_js(view, click_js, {{"text", "All Traffic"}});
            else run_js(view, click_js, {{"text", "Unfiltered IPs"}});
            spin_until([&] { return run_js(view, measure_js, {{"name", list}}).starts_with("tr="); }, 30);
            spin_for(1.0);
            const std::string measured = run_js(view, measure_js, {{"name", list}});
            std::printf("%s packets, %s, %s: %s\n", packets.c_str(), where.c_str(), list.c_str(), measured.c_str());
            const int rows = number_after(measured, "tr");
            check(rows > 0 && rows <= 300, packets + " packets, " + where + ", " + list + ": a few hundred tr at most");
            check(number_after(measured, "in_view") >= size.rows,
                  packets + " packets, " + where + ", " + list + ": rows in view");
            check(measured.ends_with("main_scrolls=false"), where + ": the main area does not scroll");
            const std::string picture = run.folder + "/window-capture-" + packets + "-" + where + "-" +
                                        (list == "IP list" ? "ips" : "packets") + ".png";
            check(save_snapshot(view, picture), "a picture " + picture);
            if (size.width != 800) continue;
            const std::string which = list == "IP list" ? "context" : "columns";
            const std::string menu = run_js(view, open_menu_js, {{"which", which}});
            std::printf("%s menu at %s: %s\n", which.c_str(), where.c_str(), menu.c_str());
            check(menu.starts_with("inside=true"), "the " + which + " menu lies inside the window");
            check(menu.find("background=rgb(") != std::string::npos, "the " + which + " menu's background is opaque");
            check(save_snapshot(view, run.folder + "/window-capture-" + which + "-menu.png"), "a picture of the menu");
            run_js(view,
                   "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})); "
                   "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})); return '';",
                   {});
        }
    }
}

void run_checks(WebKitWebView* view) {
    spin_until(
        [&] {
            return run_js(view, "return String(!!document.querySelector('input[aria-label=\"Capture file\"]'));", {}) ==
                   "true";
        },
        30);
    for (const std::string& packets : run.sizes_of_files) {
        gtk_window_resize(window_of(view), 1100, 720);
        run_js(view, open_file_js, {{"packets", packets}});
        const bool opened = spin_until([&] { return !run_js(view, opened_js, {}).empty(); }, 120);
        check(opened, packets + " packets: the file opens");
        if (opened) check_sizes(view, packets);
    }
    gtk_window_close(window_of(view));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_capture_view <picture folder> [packets...]\n");
        return 2;
    }
    run.folder = argv[1];
    for (int i = 2; i < argc; ++i) run.sizes_of_files.emplace_back(argv[i]);
    if (run.sizes_of_files.empty()) run.sizes_of_files = {"5000"};
    // Only a guard against a hang on a busy machine.
    stop_after_seconds(600);

    run_app_window(argv, run_checks);
    return report();
}
