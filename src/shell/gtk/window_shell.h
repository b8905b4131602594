#pragma once
// The GTK window with the WebKit web view: serves the packed page from the app's scheme and
// carries command calls from the page to dispatch_command.
#include <functional>

#include "runtime/app_handle.h"
#include "runtime/dispatcher.h"
#include "shell/app_context.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace lark {

struct WindowShellOptions {
    const AppContext& context;
    // Starts the app with the window's handle and runs the set-up step, once, on the main thread
    // before the page's first command; answers the dispatcher of the page's commands, or nothing
    // when the app cannot start (the window then ends with 101).
    std::function<const Dispatcher*(AppHandle&)> start_app;
    // For tests: called on the main thread once the start page has finished loading.
    std::function<void(WebKitWebView*)> on_page_loaded;
    // For tests: called on the main thread with the window's web context before the first page
    // starts loading (to load a web process extension of the test's own, for example).
    std::function<void(WebKitWebContext*)> on_web_context = {};
};

// Opens the window and runs the event loop until the window is closed or an exit is requested.
// Returns the exit code: 0 on close, the requested code on request, 101 when the window cannot
// be created (with "error while running the app" and the reason on standard error).
int run_window_shell(int argc, char** argv, const WindowShellOptions& options);

}  // namespace lark
