#include "runtime/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string_view>
#include <thread>

#include "runtime/command_args.h"
#include "runtime/worker_pool.h"

namespace lark {
namespace {

CommandRow row_named(std::string_view name) {
    return CommandRow{name, Runs::main_thread, [](const CommandArgs&) -> CommandReply { return Json(nullptr); }};
}

// Whoever receives a queued call's reply may destroy the dispatcher at once (a benchmark's
// harness does), while the pool's thread is still handing on the queue's turn.
TEST(Dispatch, ADispatcherDestroyedRightAfterAQueuedReplyWaitsForTheTurnToBeHandedOn) {
    for (int round = 0; round < 20; ++round) {
        WorkerPool pool(2);  // destroyed after the dispatcher
        CommandRow queued{"queued", Runs::task, [](const CommandArgs&) -> CommandReply { return Json(nullptr); }};
        queued.queue = "files";
        auto dispatcher = Dispatcher::create({queued}, pool).value();
        std::promise<void> replied;
        ASSERT_TRUE(dispatcher->dispatch("queued", "{}", [&replied](CommandOutcome) {
            replied.set_value();
            // Keeps the pool's thread inside the call until the dispatcher is being destroyed.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }));
        replied.get_future().wait();
        dispatcher.reset();
    }
}

// A store's value is moved out of the arguments the dispatcher read, never copied: a tree of a
// million keys would otherwise be built twice. Arguments that may not be taken from stay whole.
TEST(CommandArgs, TakingAValueMovesItOutOnlyWhereTheArgumentsMayBeTakenFrom) {
    const Json notebook = {{"10.0.0.1", {{"label", "router"}}}, {"10.0.0.2", {{"pinned", true}}}};
    Json arguments = {{"name", "labels"}, {"value", notebook}};
    const Json& untouchable = arguments;
    auto copied = CommandArgs("save_store", untouchable).take_value("value");
    ASSERT_TRUE(copied);
    EXPECT_EQ(*copied, notebook);
    EXPECT_EQ(arguments["value"], notebook);

    auto taken = CommandArgs("save_store", arguments).take_value("value");
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, notebook);
    EXPECT_TRUE(arguments["value"].is_null());

    Json deep = Json::array();
    Json* inner = &deep;
    for (int level = 1; level < 128; ++level) inner = &inner->emplace_back(Json::array());
    Json too_deep = {{"value", deep}};
    auto refused = CommandArgs("save_store", too_deep).take_value("value");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "invalid args `value` for command `save_store`: the value is nested more than 127 levels deep");
    EXPECT_EQ(CommandArgs("save_store", too_deep).take_value("missing").error(),
              "invalid args `missing` for command `save_store`: command save_store missing required key missing");
}

TEST(CommandTable, TheDispatcherRefusesTwoRowsOfOneNameAndAQueueOnTheMainThread) {
    WorkerPool pool(1);
    EXPECT_TRUE(Dispatcher::create({row_named("a"), row_named("b")}, pool));
    auto twice = Dispatcher::create({row_named("a"), row_named("a")}, pool);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "the command a is listed twice");
    CommandRow queued = row_named("q");
    queued.queue = "files";
    auto on_main_thread = Dispatcher::create({row_named("a"), queued}, pool);
    ASSERT_FALSE(on_main_thread);
    EXPECT_EQ(on_main_thread.error(), "the command q names a queue but runs on the main thread");
    queued.runs = Runs::task;
    EXPECT_TRUE(Dispatcher::create({row_named("a"), queued}, pool));
}

// A file sent as its bytes reaches the row's bytes body whole, held to the row's limit for bytes
// (below the limit of the text that would carry it, which does not apply to them); a row that
// takes no bytes reads them as the argument text it would have been sent.
TEST(Dispatch, RawBytesGoToTheRowsBytesBodyWithinItsLimit) {
    WorkerPool pool(1);
    std::string received;
    CommandRow file = row_named("file");
    file.max_argument_bytes = 4096;
    file.max_bytes = 1024;
    file.bytes_body = [&received](std::string bytes) -> CommandOutcome {
        received = std::move(bytes);
        return Json(received.size());
    };
    CommandRow plain = row_named("plain");
    plain.body = [](const CommandArgs& args) -> CommandReply { return Json(args.text("name").value_or("none")); };
    auto dispatcher = Dispatcher::create({file, plain}, pool).value();
    const auto answer = [&](std::string_view name, std::string bytes) {
        CommandOutcome got = fail("no reply");
        EXPECT_TRUE(dispatcher->dispatch_bytes(name, std::move(bytes), [&](CommandOutcome o) { got = std::move(o); }));
        return got ? std::move(got)->text() : "error: " + got.error();
    };
    const std::string binary("\0{\xff\x80\"", 5);
    EXPECT_EQ(answer("file", binary), "5");
    EXPECT_EQ(received, binary);
    EXPECT_EQ(answer("file", ""), "0");
    EXPECT_EQ(answer("file", std::string(1024, 'x')), "1024");
    EXPECT_EQ(answer("file", std::string(1025, 'x')),
              "error: invalid args for command `file`: the arguments are larger than 1 KiB");
    EXPECT_EQ(answer("plain", R"({"name":"x"})"), "\"x\"");
    EXPECT_EQ(answer("plain", binary),
              "error: invalid args for command `plain`: the arguments are not one JSON object");
    EXPECT_FALSE(dispatcher->dispatch_bytes("missing", "x", [](CommandOutcome) {}));
    EXPECT_EQ(dispatcher->bytes_limit("file"), 1024u);
    EXPECT_EQ(dispatcher->bytes_limit("plain"), small_arguments_limit);
    EXPECT_EQ(dispatcher->bytes_limit("missing"), std::nullopt);
    // A file in bytes within the text's limit is still past its own.
    received.clear();
    EXPECT_EQ(answer("file", std::string(4096, 'x')),
              "error: invalid args for command `file`: the arguments are larger than 1 KiB");
    EXPECT_EQ(received, "");
    // A bytes body always has its limit.
    file.max_bytes = 0;
    auto unlimited = Dispatcher::create({file}, pool);
    ASSERT_FALSE(unlimited);
    EXPECT_EQ(unlimited.error(), "the command file takes bytes but names no limit for them");
}

}  // namespace
}  // namespace lark
