// window_live_view <seconds> <rows,rows,...>
//
// The Capture view during a live capture in the real window (WebKitGTK, under Xvfb), driven by
// bench/page/live_view_bench.mjs, which runs it inside the network namespace whose adapter veth0
// receives the benchmark's datagrams. The same steps and figures as the benchmark's Chromium
// run; the lines on standard output are the conversation with the benchmark:
//   idle_fps <fps>                    the page without a capture, ten seconds
//   steady                            the capture runs with the packet table shown: send now
//   capture <seconds> <fps> <most tr> <rows received>
//   stop <ms to the busy button> <ms to the view showing it stopped> <rows>
//   flood                             a second capture runs: send as fast as you can
//   hold                              a number of rows came: stop sending (the figures are read
//                                     once the count holds still; "flood" again goes on)
//   memory <rows> <bytes per row> <tr> <heap bytes per row> <full>
//                                     the rows the table holds (it keeps at most a million); the
//                                     web process's resident memory, its growth over the second
//                                     capture divided by those rows; and the same of the page's
//                                     JavaScript heap, each reading taken right after a full
//                                     collection this program asks for (full 1; 0 where that
//                                     collection could not be made or was not logged, and then
//                                     the heap per row is -1)
//   clicks <rows> <ms> <ms> <ms> <ms>   then, the count still, the table's answers to clicks, each
//                                     from the click to the frame after the one that drew it: the
//                                     Bytes header ascending, descending, the Filtered Traffic tab
//                                     and All Traffic again (sorted); the sort is cleared after
//   done
#include <webkit2/webkit2.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "app_window.h"
#include "full_collection.h"
#include "window_checks.h"

namespace {

using namespace lark::testing;

struct LiveRun {
    double seconds = 300;
    std::vector<long> row_marks;
};

LiveRun run;

constexpr const char* click_js = R"(
    const target = [...document.querySelectorAll("button, [role=tab]")].find((b) => b.textContent.trim().startsWith(text));
    if (!target) return "missing";
    target.click();
    return "clicked";
)";

constexpr const char* has_button_js = R"(
    return String([...document.querySelectorAll("button")].some((b) => b.textContent.trim() === text));
)";

constexpr const char* adapter_shown_js = R"js(
    return String(document.body.textContent.includes("veth0 (connected)"));
)js";

// The packet count of the capture status line ("Capturing · 12,345 packets").
constexpr const char* packets_js = R"(
    const line = [...document.querySelectorAll("p")].find((p) => /^(Capturing|Stopped) · /.test(p.textContent));
    const match = line && /· ([\d,.\s]+) packets/.exec(line.textContent);
    return match ? match[1].replace(/[^\d]/g, "") : "-1";
)";

// The rows the table holds: the count on the All Traffic tab (-1 where it is not shown).
constexpr const char* table_rows_js = R"(
    const tab = [...document.querySelectorAll("[role=tab]")].find((t) => t.textContent.startsWith("All Traffic"));
    return tab ? tab.textContent.replace(/[^\d]/g, "") : "-1";
)";

constexpr const char* count_frames_js = R"(
    const counter = { frames: 0 };
    window.__frames = counter;
    const tick = () => {
      counter.frames += 1;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    return "";
)";

constexpr const char* frames_js = "return String(window.__frames.frames);";

constexpr const char* rows_in_page_js =
    R"(return String(document.querySelectorAll("table[aria-label='Captured packets'] tr").length);)";

// The click on Stop, timed in the page from the click: the first frame that shows the button busy
// (the click answered), and the first that shows the Start button again (stopped).
constexpr const char* time_stop_js = R"(
    return await new Promise((done) => {
      const find = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
      const stop = find("Stop capture");
      const clicked = performance.now();
      let answered = null;
      const watch = () => {
        const now = performance.now() - clicked;
        if (answered === null && (find("Stop capture")?.getAttribute("aria-busy") === "true" || find("Start capture"))) {
          answered = now;
        }
        if (find("Start capture")) done(`${answered.toFixed(0)} ${now.toFixed(0)}`);
        else requestAnimationFrame(watch);
      };
      stop.click();
      requestAnimationFrame(watch);
    });
)";

// The bench's function that times one click (bench/page/time_click.js), named by
// LARKSPAN_TIME_CLICK_JS; without it the clicks are not timed.
std::string time_click_js() {
    const char* path = std::getenv("LARKSPAN_TIME_CLICK_JS");
    if (!path) return {};
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    std::string function = text.str();
    while (!function.empty() && (std::isspace(static_cast<unsigned char>(function.back())) || function.back() == ';'))
        function.pop_back();
    if (function.empty()) return {};
    return "return await (" + function + ")({ control, text, shown, attribute, value });";
}

// The bench's CLICKS: the sort by Bytes both ways, the tab and back, then the sort cleared.
struct TimedClick {
    const char* control;
    const char* text;
    const char* shown;
    const char* attribute;
    const char* value;
};
constexpr TimedClick timed_clicks[] = {
    {"th button", "Bytes", "th", "aria-sort", "ascending"},
    {"th button", "Bytes", "th", "aria-sort", "descending"},
    {"[role=tab]", "Filtered Traffic", "[role=tab]", "aria-selected", "true"},
    {"[role=tab]", "All Traffic", "[role=tab]", "aria-selected", "true"},
};

constexpr const char* clear_sort_js = R"(
    [...document.querySelectorAll("th button")].find((b) => b.textContent.trim().startsWith("Bytes")).click();
    return "";
)";

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long number_of(const std::string& text) { return std::atol(text.c_str()); }

long packets(WebKitWebView* view) { return number_of(run_js(view, packets_js, {})); }
long frames(WebKitWebView* view) { return number_of(run_js(view, frames_js, {})); }

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void click(WebKitWebView* view, const std::string& text) {
    check(run_js(view, click_js, {{"text", text}}) == "clicked", "clicked " + text);
}

bool wait_for_button(WebKitWebView* view, const std::string& text, double seconds) {
    return spin_until([&] { return run_js(view, has_button_js, {{"text", text}}) == "true"; }, seconds);
}

// The size of the page's JavaScript heap after the engine's latest collection. WebKitGTK offers
// no call that tells the heap's size; the engine logs it after each collection when its
// environment asks for it (JSC_logGC), on the standard error it shares with this program. Each
// collection's line ends "=> <kilobytes>kb, ... END]"; of the heaps the web process runs, the
// largest is the page's. A collection's kind is on its START line ("=> FullCollection" or
// "=> EdenCollection"): only a full one leaves no garbage of the older rows in the figure.
// Other lines go through to the real standard error.
class GcLog {
public:
    void start() {
        setenv("JSC_logGC", "1", 1);
        int ends[2];
        if (pipe(ends) != 0) return;
        real_error_ = dup(STDERR_FILENO);
        dup2(ends[1], STDERR_FILENO);
        close(ends[1]);
        read_end_ = ends[0];
        reader_ = std::jthread([this](const std::stop_token& stop) { read(stop); });
    }

    // Gives the standard error back and ends the reader (the web process may keep its end open).
    void stop() {
        if (real_error_ < 0) return;
        dup2(real_error_, STDERR_FILENO);
        reader_.request_stop();
        reader_.join();
        close(read_end_);
        close(real_error_);
        real_error_ = -1;
    }

    // Bytes after the latest full collection, or -1 while none has been logged.
    long full_heap_bytes() const {
        std::lock_guard lock(mutex_);
        return largest(full_heaps_);
    }

    // Full collections logged so far.
    long full_collections() const {
        std::lock_guard lock(mutex_);
        return full_collections_;
    }

private:
    void read(const std::stop_token& stop) {
        std::string pending;
        char buffer[4096];
        while (!stop.stop_requested()) {
            pollfd ready{read_end_, POLLIN, 0};
            if (poll(&ready, 1, 200) <= 0) continue;
            const ssize_t got = ::read(read_end_, buffer, sizeof buffer);
            if (got <= 0) break;
            pending.append(buffer, static_cast<size_t>(got));
            for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                take(pending.substr(0, end + 1));
                pending.erase(0, end + 1);
            }
        }
        // A last line without its end is passed on too.
        if (!pending.empty()) take(pending);
    }

    static long largest(const std::map<std::string, long>& heaps) {
        long bytes = -1;
        for (const auto& [heap, kilobytes] : heaps) bytes = std::max(bytes, kilobytes * 1024);
        return bytes;
    }

    void take(const std::string& whole) {
        if (whole.starts_with("GC END") || whole.starts_with("Requesting GC")) return;
        // Other processes share the standard error, and a line of theirs written while the engine
        // writes one of its lines in pieces may come first on it: that part goes through.
        const size_t gc_at = whole.find("[GC<");
        // The tail of an engine line split the other way round has no heap name to go by: it is
        // dropped (a collection it ends is asked for again), not passed on as if it were theirs.
        if (gc_at == std::string::npos && whole.contains(" END]") && whole.contains("kb, p=")) return;
        if (gc_at != 0) (void)!write(real_error_, whole.data(), std::min(gc_at, whole.size()));
        if (gc_at == std::string::npos) return;
        const std::string line = whole.substr(gc_at);
        const size_t close_heap = line.find('>');
        if (close_heap == std::string::npos) return;
        const std::string heap = line.substr(4, close_heap - 4);
        std::lock_guard lock(mutex_);
        if (line.contains(": START ")) {
            full_[heap] = line.contains("=> FullCollection");
            return;
        }
        const size_t size_at = line.rfind("=> ");
        if (size_at == std::string::npos || !line.contains(" END]")) return;
        const long kilobytes = std::atol(line.c_str() + size_at + 3);
        if (full_[heap]) {
            full_heaps_[heap] = kilobytes;
            full_collections_ += 1;
        }
    }

    int read_end_ = -1;
    int real_error_ = -1;
    mutable std::mutex mutex_;
    // By heap: kilobytes after the latest full collection, and whether the collection under way
    // is a full one.
    std::map<std::string, long> full_heaps_;
    std::map<std::string, bool> full_;
    long full_collections_ = 0;
    std::jthread reader_;
};

GcLog gc_log;

// The page's heap right after a full collection asked for now, as the engine logs it; -1 when no
// collection could be made or its line did not come in three tries (each failure is said on
// standard error).
long collected_heap(WebKitWebView* view) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const long before = gc_log.full_collections();
        if (!collect_in_full(view, 60)) {
            std::fprintf(stderr, "window_live_view: the web process did not collect (try %d)\n", attempt);
            continue;
        }
        // The reply may come before the reader of the log has taken the collection's line.
        if (spin_until([&] { return gc_log.full_collections() > before; }, 10)) return gc_log.full_heap_bytes();
        std::fprintf(stderr, "window_live_view: no full collection was logged (try %d)\n", attempt);
    }
    return -1;
}

// Lets the main loop run until the packet count has held still for two seconds (a minute at
// most): with the sender paused, the native side has handed on every row it held.
void wait_until_settled(WebKitWebView* view) {
    long last = -1;
    auto changed = std::chrono::steady_clock::now();
    spin_until(
        [&] {
            const long now = packets(view);
            if (now != last) {
                last = now;
                changed = std::chrono::steady_clock::now();
            }
            return seconds_since(changed) >= 2.0;
        },
        60);
}

// The web processes' resident memory in bytes, read after a few quiet seconds.
long web_process_resident() {
    spin_for(3.0);
    long bytes = 0;
    for (const int pid : web_processes()) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("VmRSS:")) bytes += std::atol(line.c_str() + 6) * 1024;
        }
    }
    return bytes;
}

void measure(WebKitWebView* view) {
    const bool ready = wait_for_button(view, "Start capture", 60) &&
                       spin_until([&] { return run_js(view, adapter_shown_js, {}) == "true"; }, 60);
    check(ready, "the Capture view shows the adapter");
    if (!ready) return gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));

    run_js(view, count_frames_js, {});
    auto idle_start = std::chrono::steady_clock::now();
    const long idle_frames = frames(view);
    spin_for(10.0);
    say("idle_fps " + std::to_string((frames(view) - idle_frames) / seconds_since(idle_start)));

    // 1. Steady capture with the packet table shown.
    click(view, "Start capture");
    check(wait_for_button(view, "Stop capture", 60), "the capture started");
    click(view, "Show traffic");
    spin_for(0.5);
    click(view, "All Traffic");
    say("steady");
    const auto started = std::chrono::steady_clock::now();
    const long frames_at_start = frames(view);
    const long packets_at_start = packets(view);
    long most_rows_in_page = 0;
    while (seconds_since(started) < run.seconds) {
        spin_for(1.0);
        most_rows_in_page = std::max(most_rows_in_page, number_of(run_js(view, rows_in_page_js, {})));
    }
    const double elapsed = seconds_since(started);
    const double fps = (frames(view) - frames_at_start) / elapsed;
    const long received = packets(view) - packets_at_start;
    std::ostringstream capture;
    capture << "capture " << elapsed << " " << fps << " " << most_rows_in_page << " " << received;
    say(capture.str());
    say("stop " + run_js(view, time_stop_js, {}) + " " + std::to_string(received));

    // 2. Memory per row in the engine. Starting a capture empties the table (the IP list keeps its
    // addresses), so the base is read with no rows held and the marks count the table's rows.
    click(view, "Start capture");
    check(wait_for_button(view, "Stop capture", 60), "the second capture started");
    check(number_of(run_js(view, table_rows_js, {})) == 0, "the second capture starts with an empty table");
    const long base_rows = packets(view);
    const long base_heap = collected_heap(view);
    check(base_heap > 0, "a full collection before the flood");
    const long base_bytes = web_process_resident();
    say("flood");
    for (std::size_t index = 0; index < run.row_marks.size(); ++index) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(30);
        while (packets(view) - base_rows < run.row_marks[index] && std::chrono::steady_clock::now() < limit)
            spin_for(1.0);
        // The figures are read on a quiet page: read while rows stream in, the heap held 10 to 85 MB
        // more at a few tens of thousands of rows than it does once they stop. The sender pauses,
        // and the rows the native side still holds come in first, so the rows read can be well
        // past the mark.
        say("hold");
        wait_until_settled(view);
        const long held = number_of(run_js(view, table_rows_js, {}));
        const long rows = held >= 0 ? held : packets(view) - base_rows;
        const long heap = collected_heap(view);
        const long bytes = web_process_resident();
        const long per_row = (bytes - base_bytes) / std::max(1L, rows);
        const bool full = heap > 0 && base_heap > 0;
        const long heap_per_row = full ? (heap - base_heap) / std::max(1L, rows) : -1;
        say("memory " + std::to_string(rows) + " " + std::to_string(per_row) + " " + run_js(view, rows_in_page_js, {}) +
            " " + std::to_string(heap_per_row) + " " + (full ? "1" : "0"));
        if (const std::string timer = time_click_js(); !timer.empty()) {
            std::string clicks = "clicks " + std::to_string(rows);
            for (const TimedClick& timed : timed_clicks) {
                const std::string ms = run_js(view, timer.c_str(),
                                              {{"control", timed.control},
                                               {"text", timed.text},
                                               {"shown", timed.shown},
                                               {"attribute", timed.attribute},
                                               {"value", timed.value}});
                clicks += " " + std::to_string(static_cast<long>(std::atof(ms.c_str())));
            }
            run_js(view, clear_sort_js, {});
            say(clicks);
        }
        if (index + 1 < run.row_marks.size()) say("flood");
    }
    click(view, "Stop capture");
    wait_for_button(view, "Start capture", 60);
    say("done");
    gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_live_view <seconds> [rows,rows,...]\n");
        return 2;
    }
    run.seconds = std::atof(argv[1]);
    std::stringstream marks(argc > 2 ? argv[2] : "100000,600000,1000000");
    for (std::string mark; std::getline(marks, mark, ',');) run.row_marks.push_back(std::atol(mark.c_str()));
    // Only a guard against a hang: each number of rows may take up to 30 minutes to come.
    stop_after_seconds(static_cast<unsigned>(run.seconds) + 600 + 1800 * static_cast<unsigned>(run.row_marks.size()));
    gc_log.start();
    const int code = run_app_window(argv, measure, load_full_collection_extension);
    gc_log.stop();
    return code != 0 ? code : report();
}
