// window_idle [--measure SECONDS]
//
// The real window (WebKitGTK, under Xvfb) at rest and at its smallest size. At 800x600 the
// navigation strip fits whole with the room kept for Admin. Left alone, the window draws nothing: after start, after
// every view has been shown, and after a burst of input once its few seconds have passed, no endless animation runs in
// the page; while a live capture runs on the loopback adapter, input does not set one going either (skipped where
// capturing is not allowed). With --measure, the CPU time the UI process (this one) and the web processes take over
// that many seconds of an idle window is printed after start and after every view has been shown, for
// bench/idle/run.sh: a figure that depends on the machine is not a check.
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app_window.h"
#include "window_checks.h"

namespace {

using namespace lark::testing;

double measure_seconds = 0;

// The animations of the page that run and never end, by name ("" when none).
constexpr const char* endless_js = R"(
    const endless = document.getAnimations().filter(
      (animation) => animation.playState === "running" && animation.effect?.getComputedTiming().iterations === Infinity,
    );
    return endless.map((animation) => animation.animationName ?? "?").join(",");
)";

// Whether every animation that ends has ended (the entrance of a view, the bar's drop-in).
constexpr const char* settled_js = R"(
    return String(document.getAnimations().every(
      (animation) => animation.playState !== "running" || animation.effect?.getComputedTiming().iterations === Infinity,
    ));
)";

// Waits two frames, so that a change of class has been styled, then answers like endless_js.
constexpr const char* endless_after_frames_js = R"(
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    return document.getAnimations().filter(
      (animation) => animation.playState === "running" && animation.effect?.getComputedTiming().iterations === Infinity,
    ).length === 0 ? "" : "running";
)";

constexpr const char* input_js = R"(
    window.dispatchEvent(new PointerEvent("pointermove", { clientX: 400, clientY: 300 }));
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Shift" }));
    return "";
)";

constexpr const char* nav_ids_js = R"(
    return [...document.querySelectorAll("nav [data-nav]")].map((item) => item.dataset.nav).join(" ");
)";

constexpr const char* show_view_js = R"(
    const item = document.querySelector(`nav [data-nav="${id}"]`);
    if (!item) return "missing";
    item.click();
    return "shown";
)";

// The navigation strip at the window's size: whether it must scroll sideways, and the items whose
// label is cut or that lie outside it or under the logo. The room kept for Admin counts as an
// item, so a strip that fits here fits an administrator's too.
constexpr const char* strip_js = R"(
    const nav = document.querySelector("nav[aria-label=Main]");
    const items = [...nav.querySelectorAll("[data-nav], [data-reserved]")];
    const strip = items[0].parentElement;
    const box = strip.getBoundingClientRect();
    const logo = nav.querySelector("img").getBoundingClientRect();
    const wrong = items.filter((item) => {
      const { left, right } = item.getBoundingClientRect();
      return item.scrollWidth > item.clientWidth || left < box.left - 0.5 || right > box.right + 0.5 || left < logo.right;
    });
    return `scrolls=${strip.scrollWidth > strip.clientWidth} wrong=${wrong.map((item) => item.textContent).join(",")} items=${items.length}`;
)";

constexpr const char* has_button_js = R"(
    return String([...document.querySelectorAll("button")].some((b) => b.textContent.trim() === text));
)";

constexpr const char* click_js = R"(
    const target = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
    if (!target) return "missing";
    target.click();
    return "clicked";
)";

constexpr const char* alert_js = R"(
    return [...document.querySelectorAll("[role=alert]")].map((element) => element.textContent).join(" ");
)";

// A process's user and system CPU time so far, in seconds (all its threads).
double cpu_seconds(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces: the fields are counted after its end.
    const auto end = text.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index == 14 || index == 15) ticks += std::strtod(field.c_str(), nullptr);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs the main loop for the time given with nothing of the test's own waking it.
void idle_for(double seconds) {
    bool over = false;
    g_timeout_add(
        static_cast<guint>(seconds * 1000),
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &over);
    while (!over) g_main_context_iteration(nullptr, TRUE);
}

void measure_idle(const char* when) {
    if (measure_seconds <= 0) return;
    const std::vector<int> web = web_processes();
    const double ui_before = cpu_seconds(getpid());
    double web_before = 0;
    for (const int pid : web) web_before += cpu_seconds(pid);
    idle_for(measure_seconds);
    const double ui = cpu_seconds(getpid()) - ui_before;
    double web_cpu = -web_before;
    for (const int pid : web) web_cpu += cpu_seconds(pid);
    std::printf("idle %s: seconds %.1f ui_cpu %.3f web_cpu %.3f percent_of_core %.2f\n", when, measure_seconds, ui,
                web_cpu, 100.0 * (ui + web_cpu) / measure_seconds);
    std::fflush(stdout);
}

void check_still(WebKitWebView* view, const std::string& when) {
    check(spin_until([&] { return run_js(view, settled_js, {}) == "true"; }, 30),
          when + ": the animations that end have ended");
    const std::string endless = run_js(view, endless_js, {});
    check(endless.empty(), when + ": no endless animation runs (running: " + endless + ")");
}

void run_checks(WebKitWebView* view) {
    const bool ready = spin_until(
        [&] {
            return run_js(view, has_button_js, {{"text", "Start capture"}}) == "true";
        },
        60);
    check(ready, "the Capture view is shown");
    if (!ready) return gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));

    check_still(view, "after start");

    // The strip fits at the smallest size the window is used at, with Admin's room kept. Its
    // highlight slides after a resize, which the check waits for.
    gtk_window_resize(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))), 800, 600);
    check(spin_until([&] { return run_js(view, "return String(innerWidth);", {}) == "800"; }, 30),
          "the window is 800 wide");
    check(spin_until([&] { return run_js(view, settled_js, {}) == "true"; }, 30), "at 800x600 the highlight has slid");
    const std::string strip = run_js(view, strip_js, {});
    std::printf("navigation strip at 800x600: %s\n", strip.c_str());
    check(strip.starts_with("scrolls=false wrong= items=9"), "at 800x600 the strip, with Admin's room, fits whole");
    gtk_window_resize(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))), 1100, 720);
    check(spin_until([&] { return run_js(view, "return String(innerWidth);", {}) == "1100"; }, 30),
          "the window is 1100 wide again");
    // A resize moves the page under the resting pointer, which counts as a move.
    check(spin_until([&] { return run_js(view, endless_js, {}).empty(); }, 30), "after the resizes, nothing runs");
    check_still(view, "at 1100x720");
    measure_idle("after start");

    std::istringstream ids(run_js(view, nav_ids_js, {}));
    int shown = 0;
    for (std::string id; ids >> id;) {
        check(run_js(view, show_view_js, {{"id", id}}) == "shown", "the " + id + " view is shown");
        ++shown;
        check_still(view, "on the " + id + " view");
    }
    check(shown >= 8, "every view was shown");
    run_js(view, show_view_js, {{"id", "capture"}});
    check_still(view, "after every view");
    measure_idle("after every view");

    // Input sets the glows drifting for a while; left alone, they come to rest by themselves.
    run_js(view, input_js, {});
    check(!run_js(view, endless_after_frames_js, {}).empty(), "input sets the glows drifting");
    check(spin_until([&] { return run_js(view, endless_js, {}).empty(); }, 30),
          "a few seconds after the last input nothing runs");

    // A live capture on the loopback adapter (this data folder's last adapter): input does not set
    // the glows going while it runs.
    run_js(view, click_js, {{"text", "Start capture"}});
    const bool live = spin_until(
                          [&] {
                              return run_js(view, has_button_js, {{"text", "Stop capture"}}) == "true" ||
                                     !run_js(view, alert_js, {}).empty();
                          },
                          30) &&
                      run_js(view, has_button_js, {{"text", "Stop capture"}}) == "true";
    if (!live) {
        std::printf("SKIP  a live capture could not start here: %s\n", run_js(view, alert_js, {}).c_str());
    } else {
        run_js(view, input_js, {});
        check(run_js(view, endless_after_frames_js, {}).empty(),
              "while capturing, input sets no endless animation going");
        run_js(view, show_view_js, {{"id", "help"}});
        run_js(view, input_js, {});
        check(run_js(view, endless_after_frames_js, {}).empty(),
              "while capturing, on another view, input sets no endless animation going");
        run_js(view, show_view_js, {{"id", "capture"}});
        run_js(view, click_js, {{"text", "Stop capture"}});
        check(spin_until(
                  [&] {
                      return run_js(view, has_button_js, {{"text", "Start capture"}}) == "true";
                  },
                  30),
              "the capture stopped");
    }
    gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--measure") == 0) measure_seconds = std::atof(argv[i + 1]);
    }
    // Only a guard against a hang on a busy machine.
    stop_after_seconds(static_cast<unsigned>(600 + 2 * measure_seconds));
    run_app_window(argv, run_checks);
    return report();
}
