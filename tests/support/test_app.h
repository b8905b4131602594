#pragma once
// Test doubles of the shell: an app handle whose data folder is a fresh temporary folder, and a
// synchronous way to call a command through the real dispatcher.
#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "runtime/app_handle.h"
#include "runtime/dispatcher.h"
#include "services/data_folder.h"
#include "support/temporary_folder.h"

namespace lark::testing {

// The folder at `path`, created when missing, held open as the program holds its folders.
std::shared_ptr<const HeldFolder> held_folder(const std::filesystem::path& path);

class TestApp : public AppHandle {
public:
    // The data folder is <temporary>/data/app.larkspan.desktop, not created in advance: the first
    // command that asks for it opens (and creates) it, and it is held from then on.
    TestApp();
    Result<std::shared_ptr<const HeldFolder>> app_data_folder() const override;
    void request_exit(int exit_code) override { requested_exit = exit_code; }

    void make_data_folder_unknown() { data_folder_known_ = false; }
    std::filesystem::path data_folder() const { return folder_.path() / "data" / "app.larkspan.desktop"; }
    const std::filesystem::path& root() const { return folder_.path(); }

    std::atomic<int> requested_exit{-1};

private:
    TemporaryFolder folder_;
    bool data_folder_known_ = true;
    AppDataFolder held_;
};

// The outcome of one call: the reply, or nothing when no command has that name.
struct CallOutcome {
    bool found = false;
    CommandReply reply = fail("no reply");
};

// An app started on a TestApp; calls a command through the real dispatcher and waits for its
// one reply.
class CommandCaller {
public:
    CommandCaller();

    CallOutcome call(const std::string& name, const std::string& arguments_json = "{}");
    // The reply, failing the test when the command is unknown.
    CommandReply reply(const std::string& name, const std::string& arguments_json = "{}");

    TestApp app;
    std::unique_ptr<App> running;
    AppStates& states;
};

}  // namespace lark::testing
