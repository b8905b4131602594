#include "app_window.h"

#include <utility>

#include "app/app.h"
#include "app/setup.h"
#include "shell/app_context.h"
#include "shell/gtk/window_shell.h"
#include "window_checks.h"

namespace lark::testing {

int run_app_window(char** argv, std::function<void(WebKitWebView*)> drive,
                   std::function<void(WebKitWebContext*)> prepare) {
    // As in the desktop process, none of these is ever destroyed.
    auto* context = new AppContext(build_generated_context());
    auto start_app = [](AppHandle& app) -> const Dispatcher* {
        auto started = App::start(app, read_app_environment(), 4);
        if (!started) return nullptr;
        App* running = started->release();
        setup_app(app, running->states().ipdb, {});
        return &running->dispatcher();
    };
    auto on_page_loaded = [drive = std::move(drive)](WebKitWebView* view) { run_soon([drive, view] { drive(view); }); };
    return run_window_shell(1, argv, WindowShellOptions{*context, start_app, on_page_loaded, std::move(prepare)});
}

}  // namespace lark::testing
