#pragma once
// The GTK window with the WebKit web view: serves the packed page from the app's scheme and
// carries command calls from the page to dispatch_command.
#include <functional>

#include "core/app_handle.h"
#include "core/app_states.h"
#include "core/worker_pool.h"
#include "shell/app_context.h"

typedef struct _WebKitWebView WebKitWebView;

namespace lark {

struct WindowShellOptions {
    const AppContext& context;
    AppStates& states;
    WorkerPool& pool;
    // The set-up step; runs once on the main thread before the page's first command.
    std::function<void(AppHandle&)> setup_step;
    // For tests: called on the main thread once the start page has finished loading.
    std::function<void(WebKitWebView*)> on_page_loaded;
};

// Opens the window and runs the event loop until the window is closed or an exit is requested.
// Returns the exit code: 0 on close, the requested code on request, 101 when the window cannot
// be created (with "error while running the app" and the reason on standard error).
int run_window_shell(int argc, char** argv, const WindowShellOptions& options);

}  // namespace lark
