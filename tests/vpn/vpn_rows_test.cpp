#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/test_app.h"

namespace lark {
namespace {

// The tunnel commands answer through the app's dispatcher with the arguments the page sends.
TEST(VpnRows, EveryTunnelCommandAnswersThroughTheDispatcher) {
    testing::CommandCaller caller;
    EXPECT_EQ(caller.reply("vpn_status")->dump(), R"({"installed":true,"tunnels":[]})");
    EXPECT_EQ(caller.reply("vpn_sync_list")->dump(), "[]");
    EXPECT_EQ(caller.reply("vpn_job")->dump(), R"({"running":false,"error":null})");
    EXPECT_EQ(caller.reply("vpn_log", R"({"name":"home"})")->dump(), R"("")");
    const std::pair<std::string, std::string> missing_tunnel[] = {
        {"vpn_read", R"({"name":"home"})"},
        {"vpn_sync_read", R"({"name":"home"})"},
        {"vpn_update", R"({"name":"home","text":""})"},
        {"vpn_set_option", R"({"name":"home","killswitch":true})"},
    };
    for (const auto& [name, arguments] : missing_tunnel)
        EXPECT_EQ(caller.reply(name, arguments).error(), "That tunnel no longer exists.") << name;
    EXPECT_EQ(caller.reply("vpn_import", R"({"name":"a b","text":""})").error(),
              "Tunnel names use letters, numbers and _ = + . - only, up to 32 characters.");
    EXPECT_EQ(caller.reply("vpn_sync_write", R"({"name":"home","text":""})").error(),
              "The file needs an [Interface] section with a PrivateKey.");
    EXPECT_EQ(caller.reply("vpn_delete", R"({"name":"home"})").error(), "No such file or directory (os error 2)");
    EXPECT_EQ(caller.reply("vpn_set", R"({"name":"home"})").error(),
              "invalid args `on` for command `vpn_set`: command vpn_set missing required key on");
    // Extra keys are ignored; the job finds no tunnel and says so through vpn_job.
    EXPECT_EQ(caller.reply("vpn_set", R"({"name":"home","on":true,"state":{"x":1}})")->dump(), "null");
    Json job;
    for (int i = 0; i < 60000; ++i) {
        job = *caller.reply("vpn_job");
        if (!job["running"].get<bool>()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(job.dump(), R"({"running":false,"error":"That tunnel no longer exists."})");
}

}  // namespace
}  // namespace lark
