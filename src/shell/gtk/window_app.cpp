#include "shell/gtk/window_app.h"

#include <glib.h>

#include "services/data_folder.h"
#include "shell/gtk/main_thread.h"

namespace lark {

WindowApp::WindowApp() : loop_(g_main_loop_new(nullptr, FALSE)), data_folder_(app_data_folder_from_environment()) {
    // Opened now, before anyone could swap it; a failure is told by every command that needs it.
    (void)data_folder_.get();
}

Result<std::shared_ptr<const HeldFolder>> WindowApp::app_data_folder() const { return data_folder_.get(); }

void WindowApp::request_exit(int exit_code) {
    bool expected = false;
    if (!exit_requested_.compare_exchange_strong(expected, true)) return;
    exit_code_ = exit_code;
    GMainLoop* loop = loop_;
    run_on_main_thread([loop] { g_main_loop_quit(loop); });
}

int WindowApp::run_event_loop() {
    // A request made before the loop runs is still waiting in the loop's queue, so the loop
    // always runs and ends there.
    g_main_loop_run(loop_);
    return exit_code_;
}

}  // namespace lark
