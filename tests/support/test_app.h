#pragma once
// Test doubles of the shell: an app handle whose data folder is a fresh temporary folder, and a
// synchronous way to call a command through the real dispatcher.
#include <atomic>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "core/app_handle.h"
#include "core/app_states.h"
#include "core/dispatch.h"
#include "core/worker_pool.h"

namespace lark::testing {

// A temporary folder removed at the end of the test.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class TestApp : public AppHandle {
public:
    // The data folder is <temporary>/data/app.larkspan.desktop, not created in advance.
    TestApp();
    Result<std::filesystem::path> app_data_folder() const override;
    void request_exit(int exit_code) override { requested_exit = exit_code; }

    void make_data_folder_unknown() { data_folder_known_ = false; }
    std::filesystem::path data_folder() const { return folder_.path() / "data" / "app.larkspan.desktop"; }
    const std::filesystem::path& root() const { return folder_.path(); }

    std::atomic<int> requested_exit{-1};

private:
    TemporaryFolder folder_;
    bool data_folder_known_ = true;
};

// The outcome of one call: the reply, or nothing when no command has that name.
struct CallOutcome {
    bool found = false;
    CommandReply reply = fail("no reply");
};

// Calls a command through dispatch_command and waits for its one reply.
class CommandCaller {
public:
    CallOutcome call(const std::string& name, const std::string& arguments_json = "{}");
    // The reply, failing the test when the command is unknown.
    CommandReply reply(const std::string& name, const std::string& arguments_json = "{}");

    TestApp app;
    AppStates states;
    WorkerPool pool{4};
};

}  // namespace lark::testing
