#include "support/test_app.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include "services/data_folder.h"

namespace lark::testing {

std::shared_ptr<const HeldFolder> held_folder(const std::filesystem::path& path) {
    std::filesystem::create_directories(path);
    auto held = HeldFolder::open(path);
    if (!held) throw std::runtime_error("the folder could not be held: " + held.error().text());
    return std::make_shared<const HeldFolder>(std::move(*held));
}

TestApp::TestApp() : held_(folder_.path() / "data" / "app.larkspan.desktop") {}

Result<std::shared_ptr<const HeldFolder>> TestApp::app_data_folder() const {
    if (!data_folder_known_) return fail("unknown path");
    return held_.get();  // as the window's own handle does
}

namespace {

std::unique_ptr<App> start_test_app(TestApp& app) {
    // Should anything check for updates or fetch the city database, it goes nowhere beyond this
    // machine.
    AppEnvironment environment{WindowsFolderVariables{}, "https://127.0.0.1:1/update.json", "https://127.0.0.1:1"};
    auto started = App::start(app, std::move(environment), 4);
    if (!started) throw std::runtime_error(started.error());
    return std::move(*started);
}

}  // namespace

CommandCaller::CommandCaller() : running(start_test_app(app)), states(running->states()) {}

CallOutcome CommandCaller::call(const std::string& name, const std::string& arguments_json) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    auto replies = std::make_shared<std::atomic<int>>(0);
    const bool found = running->dispatcher().dispatch(name, arguments_json, [promise, replies](CommandOutcome reply) {
        // The value the page reads, whether the command sent a value or finished text.
        if (replies->fetch_add(1) == 0)
            promise->set_value(reply ? CommandReply(reply->value()) : CommandReply(fail(std::move(reply).error())));
        else ADD_FAILURE() << "a command replied more than once";
    });
    if (!found) return CallOutcome{false, fail("not found")};
    if (future.wait_for(std::chrono::seconds(180)) != std::future_status::ready) {
        ADD_FAILURE() << name << " did not reply";
        return CallOutcome{true, fail("no reply")};
    }
    return CallOutcome{true, future.get()};
}

CommandReply CommandCaller::reply(const std::string& name, const std::string& arguments_json) {
    auto outcome = call(name, arguments_json);
    EXPECT_TRUE(outcome.found) << "no command named " << name;
    return std::move(outcome.reply);
}

}  // namespace lark::testing
