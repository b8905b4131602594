#pragma once
// The real window on the app as the desktop program starts it, for the programs that drive it
// from its own main thread (window_capture_view, window_screenshots, window_live_view).
#include <functional>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace lark::testing {

// Starts the app with its set-up step, opens the window and runs its event loop; `drive` runs
// from the main loop once the start page has loaded; `prepare`, when given, gets the window's web
// context before the page starts loading. Returns the window's exit code.
int run_app_window(char** argv, std::function<void(WebKitWebView*)> drive,
                   std::function<void(WebKitWebContext*)> prepare = {});

}  // namespace lark::testing
