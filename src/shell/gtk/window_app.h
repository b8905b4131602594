#pragma once
// The window's application handle: the app data folder from the environment, and the exit
// request that ends the event loop.
#include <atomic>

#include "runtime/app_handle.h"
#include "services/data_folder.h"

typedef struct _GMainLoop GMainLoop;

namespace lark {

class WindowApp : public AppHandle {
public:
    WindowApp();
    Result<std::shared_ptr<const HeldFolder>> app_data_folder() const override;
    // Where the data folder is, for the web view's own storage.
    const Result<std::filesystem::path>& app_data_folder_path() const { return data_folder_.path(); }
    // Callable from any thread; the first request decides the exit code.
    void request_exit(int exit_code) override;

    // Runs the event loop until an exit is requested; returns the exit code.
    int run_event_loop();

private:
    GMainLoop* loop_;
    AppDataFolder data_folder_;  // named by the environment, opened at start-up
    std::atomic<bool> exit_requested_{false};
    std::atomic<int> exit_code_{0};
};

}  // namespace lark
