#include "app/app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "runtime/command_args.h"
#include "support/test_app.h"

namespace lark {
namespace {

using testing::CommandCaller;

struct ExpectedRow {
    const char* name;
    Runs runs;
};

constexpr Runs main_thread = Runs::main_thread;
constexpr Runs task = Runs::task;

const ExpectedRow all_commands[] = {
    {"get_settings", main_thread},  {"set_settings", main_thread},  {"data_folder", main_thread},
    {"get_filters", task},          {"save_filters", task},         {"get_store", task},
    {"save_store", task},           {"check_update", task},         {"install_update", task},
    {"list_adapters", task},        {"start_capture", task},        {"poll_capture", main_thread},
    {"stop_capture", task},         {"export_pcap", task},          {"import_pcap", task},
    {"replay_packet", task},        {"geo_lookup", task},           {"ip_details", main_thread},
    {"scan_start", task},           {"scan_poll", main_thread},     {"scan_cancel", main_thread},
    {"vpn_status", main_thread},    {"vpn_import", main_thread},    {"vpn_set", main_thread},
    {"vpn_job", main_thread},       {"vpn_delete", main_thread},    {"vpn_update", main_thread},
    {"vpn_read", main_thread},      {"vpn_log", main_thread},       {"vpn_set_option", main_thread},
    {"vpn_sync_list", main_thread}, {"vpn_sync_read", main_thread}, {"vpn_sync_write", main_thread},
    {"hotspot_status", task},       {"hotspot_save", main_thread},  {"hotspot_prefs", main_thread},
    {"hotspot_start", main_thread}, {"hotspot_stop", main_thread},  {"hotspot_job", main_thread},
    {"hotspot_devices", task},      {"sharing_status", task},       {"sharing_adapters", task},
    {"sharing_apply", main_thread}, {"sharing_reset", main_thread},
};

TEST(Dispatch, KnowsExactlyTheFortyFourCommandsAndWhereEachRuns) {
    CommandCaller caller;
    const Dispatcher& dispatcher = caller.running->dispatcher();
    const auto names = dispatcher.names();
    ASSERT_EQ(names.size(), 44u);
    std::set<std::string_view> listed(names.begin(), names.end());
    EXPECT_EQ(listed.size(), 44u);
    int tasks = 0;
    for (const auto& row : all_commands) {
        const Runs* runs = dispatcher.runs(row.name);
        ASSERT_NE(runs, nullptr) << row.name;
        EXPECT_EQ(*runs, row.runs) << row.name;
        EXPECT_TRUE(listed.count(row.name)) << row.name;
        tasks += row.runs == Runs::task;
    }
    EXPECT_EQ(tasks, 18);
}

TEST(Dispatch, NamesMatchExactlyOrNotAtAll) {
    CommandCaller caller;
    for (const char* name :
         {"Get_store", "get_store ", " get_store", "getStore", "", "GET_STORE", "get_stor", "sharing_adapters_"}) {
        EXPECT_FALSE(caller.call(name, R"({"name":"labels"})").found) << name;
    }
    EXPECT_FALSE(caller.call(std::string("get_store\0x", 11), R"({"name":"labels"})").found);
    EXPECT_EQ(command_not_found_text("getStore"), "Command getStore not found");
    EXPECT_EQ(command_not_found_text("get_store "), "Command get_store  not found");
}

struct ArgumentCase {
    const char* command;
    const char* arguments;
    const char* expected_error;
};

TEST(Dispatch, ArgumentErrorsCarryTheKeyTheCommandAndTheReadersDescription) {
    const ArgumentCase cases[] = {
        {"get_store", "{}", "invalid args `name` for command `get_store`: command get_store missing required key name"},
        {"get_store", R"({"name":5})",
         "invalid args `name` for command `get_store`: invalid type: integer `5`, expected a string"},
        {"get_store", R"({"name":null})",
         "invalid args `name` for command `get_store`: invalid type: null, expected a string"},
        {"save_store", R"({"name":"labels"})",
         "invalid args `value` for command `save_store`: command save_store missing required key value"},
        {"vpn_set", R"({"name":"home"})",
         "invalid args `on` for command `vpn_set`: command vpn_set missing required key on"},
        {"vpn_read", R"({"text":"home"})",
         "invalid args `name` for command `vpn_read`: command vpn_read missing required key name"},
        {"vpn_sync_write", R"({"name":"home"})",
         "invalid args `text` for command `vpn_sync_write`: command vpn_sync_write missing required key text"},
        {"vpn_update", R"({"name":"home","text":[]})",
         "invalid args `text` for command `vpn_update`: invalid type: sequence, expected a string"},
        {"vpn_set", R"({"name":"home","on":"yes"})",
         "invalid args `on` for command `vpn_set`: invalid type: string \"yes\", expected a boolean"},
        {"replay_packet", R"({"id":-1})",
         "invalid args `id` for command `replay_packet`: invalid value: integer `-1`, expected u64"},
        {"replay_packet", R"({"id":1.5})",
         "invalid args `id` for command `replay_packet`: invalid type: floating point `1.5`, expected u64"},
        {"replay_packet", R"({"id":"1"})",
         "invalid args `id` for command `replay_packet`: invalid type: string \"1\", expected u64"},
        {"replay_packet", R"({"id":18446744073709551616})",
         "invalid args `id` for command `replay_packet`: invalid type: floating point `1.8446744073709552e+19`, "
         "expected u64"},
        {"export_pcap", R"({"ids":[1,"2"]})",
         "invalid args `ids` for command `export_pcap`: invalid type: string \"2\", expected u64"},
        {"export_pcap", R"({"ids":{}})",
         "invalid args `ids` for command `export_pcap`: invalid type: map, expected a sequence"},
        {"geo_lookup", R"({"ips":["1.1.1.1",2]})",
         "invalid args `ips` for command `geo_lookup`: invalid type: integer `2`, expected a string"},
        {"hotspot_prefs", R"({"publicAdapter":"eth0","autoShare":1})",
         "invalid args `autoShare` for command `hotspot_prefs`: invalid type: integer `1`, expected a boolean"},
        {"hotspot_save", R"({"ssid":"x","password":7})",
         "invalid args `password` for command `hotspot_save`: invalid type: integer `7`, expected a string"},
    };
    CommandCaller caller;
    for (const auto& c : cases) {
        auto reply = caller.reply(c.command, c.arguments);
        ASSERT_FALSE(reply.has_value()) << c.command << " " << c.arguments;
        EXPECT_EQ(reply.error(), c.expected_error) << c.command << " " << c.arguments;
    }
}

TEST(Dispatch, ArgumentsThatReadWellReachTheBody) {
    // Each body answers with a text of its own (bodies of later tools answer that they are not
    // built); reaching it proves the arguments were accepted: extra keys ignored, null or absent
    // optional texts, u64 bounds. No case opens an adapter of the machine.
    const std::string capture_first = "Capture some traffic first.";
    const std::string internal_null = "invalid input string (internal null)";
    const std::tuple<const char*, const char*, std::string> cases[] = {
        {"replay_packet", R"({"id":0})", capture_first},
        {"replay_packet", R"({"id":18446744073709551615})", capture_first},
        {"export_pcap", R"({"ids":[]})", capture_first},
        {"start_capture", R"({"adapter":"lo\u0000"})", internal_null},
        {"start_capture", R"({"adapter":"lo\u0000","filter":null,"extra":1})", internal_null},
    };
    CommandCaller caller;
    for (const auto& [name, arguments, expected] : cases) {
        auto reply = caller.reply(name, arguments);
        ASSERT_FALSE(reply.has_value()) << name << " " << arguments;
        EXPECT_EQ(reply.error(), expected) << name << " " << arguments;
    }
}

TEST(Dispatch, RefusesAValueNestedDeeperThanAStoredFileMayBe) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    CommandCaller caller;
    auto deep = caller.reply("save_store", R"({"name":"labels","value":)" + nested(128) + "}");
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error(),
              "invalid args `value` for command `save_store`: the value is nested more than 127 levels deep");
    // Extremely deep input must not exhaust the stack either.
    auto very_deep = caller.reply("save_filters", R"({"filters":)" + nested(200000) + "}");
    ASSERT_FALSE(very_deep.has_value());
    auto fine = caller.reply("save_store", R"({"name":"labels","value":)" + nested(127) + "}");
    if (!fine) {
        EXPECT_EQ(fine.error().find("invalid args"), std::string::npos) << fine.error();
    }
}

TEST(Dispatch, ArgumentTextThatIsNotJsonIsRefusedWithOneReply) {
    CommandCaller caller;
    auto reply = caller.reply("get_store", "{not json");
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), "invalid args for command `get_store`: the arguments are not one JSON object");
}

TEST(Dispatch, MainThreadCommandsReplyBeforeDispatchReturnsAndTasksRunElsewhere) {
    CommandCaller caller;
    bool replied = false;
    std::thread::id replied_on;
    const Dispatcher& dispatcher = caller.running->dispatcher();
    ASSERT_TRUE(dispatcher.dispatch("vpn_job", "{}", [&](CommandOutcome) {
        replied = true;
        replied_on = std::this_thread::get_id();
    }));
    EXPECT_TRUE(replied);
    EXPECT_EQ(replied_on, std::this_thread::get_id());

    std::promise<std::thread::id> task_thread;
    ASSERT_TRUE(dispatcher.dispatch("list_adapters", "{}",
                                    [&](CommandOutcome) { task_thread.set_value(std::this_thread::get_id()); }));
    EXPECT_NE(task_thread.get_future().get(), std::this_thread::get_id());
}

TEST(Dispatch, NamesOfAnyLengthAreLookedUpSafely) {
    CommandCaller caller;
    for (const std::string& name : {std::string(17, 'a'), std::string("sharing_adapters_x"), std::string(4096, 'x'),
                                    std::string("get_settings") + std::string(100, 's')}) {
        EXPECT_FALSE(caller.call(name).found) << name.size();
    }
}

TEST(Dispatch, NotFoundTextRepairsANameThatIsNotUtf8) {
    EXPECT_EQ(command_not_found_text("get\xffstore"), "Command get\xEF\xBF\xBDstore not found");
    EXPECT_EQ(command_not_found_text("caf\xC3\xA9"), "Command caf\xC3\xA9 not found");
}

TEST(Dispatch, ADeepBodyIsRefusedWhileItIsRead) {
    // Ten million brackets would take gigabytes as a tree; they are refused at the 129th.
    CommandCaller caller;
    const std::string brackets(10'000'000, '[');
    auto as_body = caller.reply("save_store", brackets);
    ASSERT_FALSE(as_body.has_value());
    EXPECT_EQ(as_body.error(), "invalid args for command `save_store`: the arguments are not one JSON object");
    auto as_value = caller.reply("save_store", R"({"name":"labels","value":)" + brackets);
    ASSERT_FALSE(as_value.has_value());
    EXPECT_EQ(as_value.error(),
              "invalid args `value` for command `save_store`: the value is nested more than 127 levels deep");
}

TEST(Dispatch, AnOversizeArgumentIsRefusedBeforeItIsRead) {
    // 64 MiB that would not even read as JSON: the size alone answers, so the reply names the
    // limit, not the text, and a main-thread command answers before dispatch returns.
    CommandCaller caller;
    const Dispatcher& dispatcher = caller.running->dispatcher();
    const std::string huge = R"({"ips":[")" + std::string(64 * 1024 * 1024, '1');
    const std::pair<const char*, std::string> cases[] = {
        {"ip_details", "invalid args for command `ip_details`: the arguments are larger than 256 KiB"},
        {"get_settings", "invalid args for command `get_settings`: the arguments are larger than 64 KiB"},
        {"export_pcap", "invalid args for command `export_pcap`: the arguments are larger than 32 MiB"},
    };
    for (const auto& [name, text] : cases) {
        std::optional<CommandOutcome> outcome;
        ASSERT_TRUE(dispatcher.dispatch(name, huge, [&](CommandOutcome reply) { outcome = std::move(reply); }));
        ASSERT_TRUE(outcome) << name << " answered later";
        ASSERT_FALSE(*outcome) << name;
        EXPECT_EQ(outcome->error(), text);
    }
}

// The commands whose input has a size rule of its own answer with it at any size: the page shows
// a backup's or the editor's too large tunnel in the tunnel's words, not the runtime's.
TEST(Dispatch, AnOversizeTunnelTextGetsTheCommandsOwnRefusal) {
    CommandCaller caller;
    const Dispatcher& dispatcher = caller.running->dispatcher();
    constexpr std::size_t limit = 1024 * 1024;
    const auto arguments = [](std::string_view name, std::size_t size) {
        const std::string head = R"({"name":")" + std::string(name) + R"(","text":")";
        return head + std::string(size - head.size() - 2, 'a') + "\"}";
    };
    const std::pair<const char*, const char*> cases[] = {
        {"vpn_import", "That file is too large to be a WireGuard tunnel."},
        {"vpn_update", "That text is too large to be a WireGuard tunnel."},
        {"vpn_sync_write", "That synced tunnel is too large."},
    };
    for (const auto& [command, text] : cases) {
        // At the limit the command reads its arguments, so the name is judged first.
        EXPECT_EQ(caller.reply(command, arguments("a b", limit)).error(),
                  "Tunnel names use letters, numbers and _ = + . - only, up to 32 characters.")
            << command;
        for (const std::size_t size : {limit + 1, 64 * limit}) {
            std::optional<CommandOutcome> outcome;
            ASSERT_TRUE(dispatcher.dispatch(command, arguments("home", size),
                                            [&](CommandOutcome reply) { outcome = std::move(reply); }));
            ASSERT_TRUE(outcome) << command << " answered later";
            ASSERT_FALSE(*outcome) << command;
            EXPECT_EQ(outcome->error(), text) << command << " " << size;
        }
    }
    EXPECT_EQ(caller.reply("import_pcap", R"({"data":")" + std::string(49 * limit, 'A') + "\"}").error(),
              "That file is too large to open. The limit is 32 MB.");
}

TEST(Dispatch, ArgumentsUpToTheLimitAreRead) {
    // At the limit the text is read (and here refused as not JSON); one byte more is not read.
    CommandCaller caller;
    for (const auto& [name, limit] :
         {std::pair{"get_settings", std::size_t{64 * 1024}}, std::pair{"geo_lookup", std::size_t{256 * 1024}}}) {
        const std::string at_limit = std::string(limit - 1, ' ') + "x";
        EXPECT_EQ(caller.reply(name, at_limit).error(),
                  "invalid args for command `" + std::string(name) + "`: the arguments are not one JSON object");
        EXPECT_TRUE(caller.reply(name, at_limit + " ")
                        .error()
                        .ends_with("the arguments are larger than " + std::to_string(limit / 1024) + " KiB"));
    }
    // A look-up list of 2,000 of the longest addresses fits.
    std::string ips = R"({"ips":[)";
    for (int i = 0; i < 2000; ++i)
        ips += std::string(i ? "," : "") + R"("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255")";
    ips += "]}";
    const auto looked_up = caller.reply("ip_details", ips);
    EXPECT_TRUE(looked_up) << looked_up.error();
}

// Imports arrive while one runs: each waits, in order, with its argument text unread and without
// a worker thread of its own, so a task of another command still runs on a pool of two.
TEST(Dispatch, ImportsQueueBehindTheOneRunningWithoutHoldingAWorker) {
    CommandCaller caller;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    bool released = false;
    const auto record = [&](std::string event) {
        const std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(event));
        changed.notify_all();
    };
    // Waits for the condition; a minute of nothing is a failure, not a measure of speed.
    const auto wait_until = [&](auto condition) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::minutes(1), condition);
    };

    CommandRows rows = app_command_rows(caller.app, caller.states);
    for (CommandRow& row : rows) {
        if (row.name != "import_pcap") continue;
        // The real import, with its start and end recorded; the first one waits to be released.
        row.body = [&, real = row.body](const CommandArgs& args) {
            const std::string call = args.text("call").value();
            record("start " + call);
            if (call == "1") wait_until([&] { return released; });
            CommandOutcome outcome = real(args);
            record("end " + call);
            return outcome;
        };
    }
    rows.push_back({"other", Runs::task, [&](const CommandArgs&) -> CommandReply {
                        record("other");
                        return Json(nullptr);
                    }});
    std::unique_ptr<Dispatcher> dispatcher;
    WorkerPool pool(2);  // destroyed first: its last task still hands on the turn of its row
    dispatcher = Dispatcher::create(std::move(rows), pool).value();
    std::atomic<int> replies = 0;
    const auto count_reply = [&](CommandOutcome) {
        ++replies;
        const std::lock_guard<std::mutex> lock(mutex);
        changed.notify_all();
    };
    const auto import = [&](const char* call) {
        ASSERT_TRUE(
            dispatcher->dispatch("import_pcap", std::string(R"({"data":"","call":")") + call + "\"}", count_reply));
    };

    import("1");
    ASSERT_TRUE(wait_until([&] { return events.size() == 1; }));
    import("2");
    import("3");
    ASSERT_TRUE(dispatcher->dispatch("other", "{}", count_reply));
    EXPECT_TRUE(wait_until([&] { return replies == 1; })) << "a waiting import held the second worker";
    {
        const std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    ASSERT_TRUE(wait_until([&] { return replies == 4; }));
    EXPECT_EQ(events, (std::vector<std::string>{"start 1", "other", "end 1", "start 2", "end 2", "start 3", "end 3"}));
}

CommandRow row_named(std::string_view name) {
    return CommandRow{name, Runs::main_thread, [](const CommandArgs&) -> CommandReply { return Json(nullptr); }};
}

TEST(CommandTable, EveryPageCommandOnceAndNothingElse) {
    CommandCaller caller;
    const CommandRows rows = app_command_rows(caller.app, caller.states);
    EXPECT_TRUE(check_command_rows(rows));

    CommandRows twice = app_command_rows(caller.app, caller.states);
    twice.push_back(row_named("get_store"));
    ASSERT_FALSE(check_command_rows(twice));
    EXPECT_EQ(check_command_rows(twice).error(), "the command table names get_store twice");

    CommandRows missing = app_command_rows(caller.app, caller.states);
    missing.pop_back();
    ASSERT_FALSE(check_command_rows(missing));
    EXPECT_EQ(check_command_rows(missing).error(), "the command table misses sharing_reset");

    CommandRows unknown = app_command_rows(caller.app, caller.states);
    unknown.push_back(row_named("get_stores"));
    EXPECT_FALSE(check_command_rows(unknown));
}

}  // namespace
}  // namespace lark
