#pragma once
// Small helpers for tests that drive the real window from its own main thread: checks that count
// failures, waiting while the main loop runs, and running the page's JavaScript.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWindow GtkWindow;

namespace lark::testing {

void check(bool passed, const std::string& what);
void check_equal(const std::string& what, const std::string& actual, const std::string& expected);
void check_prefix(const std::string& what, const std::string& actual, const std::string& prefix);
// Prints the outcome; the process exit code (0 when every check passed).
int report();

// Lets the main loop run for the time given.
void spin_for(double seconds);
// Lets the main loop run until the condition holds or the time is up; the condition's last value.
bool spin_until(const std::function<bool()>& condition, double seconds);
// Runs the work from the main loop once the current event is handled.
void run_soon(std::function<void()> work);
// Ends the process with a failure when the test has not finished by then.
void stop_after_seconds(unsigned seconds);

// Runs the body of an async JavaScript function in the page with the given text arguments and
// returns its result as text ("error: ..." when it throws).
std::string run_js(WebKitWebView* view, const char* body, const std::map<std::string, std::string>& arguments);

// The size limits the window gives the window manager, as "<width>x<height>" or "none".
struct SizeHints {
    std::string minimum;
    std::string maximum;
};
SizeHints size_hints(GtkWindow* window);

// The web processes this program started (its children named so).
std::vector<int> web_processes();

bool is_page_uri(const char* uri);
// A part of the view in CSS pixels (one to one under Xvfb).
struct SnapshotArea {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};
// Saves what the view shows, or the part of it given, as a PNG file.
bool save_snapshot(WebKitWebView* view, const std::string& png_path, std::optional<SnapshotArea> area = std::nullopt);

}  // namespace lark::testing
