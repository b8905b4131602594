#include "vpn/tunnel_job.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "common/test_files.h"
#include "support/test_app.h"
#include "vpn/tunnel_folder.h"
#include "vpn/vpn_commands.h"
#include "vpn/vpn_test_support.h"
#include "vpnconf/tunnel_files.h"
#include "vpnconf/tunnel_test_keys.h"
#include "vpnengine/tunnel_running.h"

namespace lark {
namespace {

using testing::read_bytes;
using testing::wait_until;
using testing::write_bytes;

const std::filesystem::path stand_in_runner = LARKSPAN_STAND_IN_RUNNER;

// Each test gets a tunnel folder, a job slot whose runner is the stand-in, and short waits. Every
// stand-in a test starts is told to quit at the end.
class TunnelJob : public ::testing::Test {
protected:
    TunnelJob() {
        state.settings.runner_program = stand_in_runner;
        state.settings.up_interval = std::chrono::milliseconds(5);
        state.settings.up_rounds = 12000;  // a minute at most; the runners answer at once
        state.settings.stop_interval = std::chrono::milliseconds(5);
        state.settings.stop_rounds = 12000;
        state.settings.holds_tunnel_rights = [] { return true; };
        state.settings.remove_stale_rules = [this] { ++rule_cleanups; };
        held = *tunnel_folder(app);
        folder = held->path();
    }
    ~TunnelJob() override {
        state.stop();
        for (const std::string& name : started_names) {
            write_bytes(join_file_name(folder, name + ".quit"), "");
            EXPECT_TRUE(wait_until([&] { return !running(name); })) << name;
        }
    }

    // A tunnel whose stand-in runner behaves as told.
    void add_tunnel(const std::string& name, const std::string& behaviour) {
        write_bytes(conf_file_path(folder, name), testing::tunnel_with("", ""));
        write_bytes(join_file_name(folder, name + ".stand-in"), behaviour);
        started_names.push_back(name);
    }

    bool running(const std::string& name) { return tunnel_is_running(*held, name); }

    // Starts a change and waits for its outcome, as the page does.
    Json change(const std::string& name, bool on) {
        const auto reply = vpn_set(app, state, name, on);
        EXPECT_TRUE(reply) << reply.error();
        Json job;
        EXPECT_TRUE(wait_until([&] {
            job = *vpn_job(state);
            return !job["running"].get<bool>();
        }));
        return job;
    }

    int starts(const std::string& name) {
        std::istringstream lines(read_bytes(join_file_name(folder, name + ".starts")));
        int count = 0;
        for (std::string line; std::getline(lines, line);) ++count;
        return count;
    }

    testing::TestApp app;
    VpnState state;
    std::shared_ptr<const HeldFolder> held;
    std::filesystem::path folder;
    std::vector<std::string> started_names;
    int rule_cleanups = 0;
};

Json job_reply(bool running, const std::optional<std::string>& error) {
    Json reply = Json::object();
    reply["running"] = running;
    reply["error"] = error ? Json(*error) : Json(nullptr);
    return reply;
}

TEST_F(TunnelJob, TurnsOnWhenTheRunnerComesUpAndOffThroughTheStopFile) {
    add_tunnel("home", "up");
    EXPECT_EQ(*vpn_job(state), job_reply(false, std::nullopt));
    EXPECT_EQ(change("home", true), job_reply(false, std::nullopt));
    EXPECT_TRUE(running("home"));
    EXPECT_TRUE(read_bytes(state_file_path(folder, "home")).starts_with("up "));

    // Already running: nothing new is started.
    EXPECT_EQ(change("home", true), job_reply(false, std::nullopt));
    EXPECT_EQ(starts("home"), 1);

    EXPECT_EQ(change("home", false), job_reply(false, std::nullopt));
    EXPECT_FALSE(running("home"));
    EXPECT_FALSE(std::filesystem::exists(stop_file_path(folder, "home")));
    EXPECT_FALSE(std::filesystem::exists(state_file_path(folder, "home")));
}

TEST_F(TunnelJob, StartsTheRunnerDetachedWithItsArgumentsAndNoneOfOurDescriptors) {
    add_tunnel("home", "up");
    ASSERT_EQ(change("home", true), job_reply(false, std::nullopt));
    const std::string report = read_bytes(join_file_name(folder, "home.report"));
    // One descriptor beyond the standard three, handed on on purpose: the tunnel folder.
    EXPECT_NE(report.find("fds 0 1 2 3\n"), std::string::npos) << report;
    EXPECT_NE(report.find("fd3 " + folder.string() + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("handed 3\n"), std::string::npos) << report;
    EXPECT_NE(report.find("session-leader yes\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("parent " + std::to_string(::getpid()) + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("cwd /\n"), std::string::npos) << report;
    EXPECT_NE(report.find("args --vpn-run " + folder.string() + " home\n"), std::string::npos) << report;
}

TEST_F(TunnelJob, EndsWithTheRunnersOwnErrorTextUntrimmedAndRemovesTheStateFile) {
    add_tunnel("home", "error Could not create the network adapter:  busy \t");
    EXPECT_EQ(change("home", true), job_reply(false, std::string("Could not create the network adapter:  busy \t")));
    EXPECT_FALSE(std::filesystem::exists(state_file_path(folder, "home")));
    // The error stays until the next change clears it.
    EXPECT_EQ(*vpn_job(state), job_reply(false, std::string("Could not create the network adapter:  busy \t")));
    EXPECT_EQ(*vpn_job(state), job_reply(false, std::string("Could not create the network adapter:  busy \t")));
}

TEST_F(TunnelJob, ARunnerThatNeverComesUpRunsOutOfRounds) {
    state.settings.up_rounds = 3;
    add_tunnel("silent", "exit");
    EXPECT_EQ(change("silent", true), job_reply(false, std::string(not_up_in_time_text)));

    add_tunnel("slow", "hang");
    EXPECT_EQ(change("slow", true), job_reply(false, std::string(not_up_in_time_text)));
    // The runner is left running; turning the tunnel off stops it.
    EXPECT_TRUE(wait_until([&] { return running("slow"); }));
    EXPECT_EQ(change("slow", false), job_reply(false, std::nullopt));
    EXPECT_FALSE(running("slow"));
}

// A runner killed outright leaves "up <pid>"; another local user who gets a process onto that
// id with the runner's command line must not make the tunnel pass for running, so Activate
// starts a runner of its own.
TEST_F(TunnelJob, AProcessOfAnotherUserOnTheRecordedIdIsNotTheRunner) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process of another user";
    add_tunnel("home", "up");
    const testing::Impostor impostor(stand_in_runner, folder, "home");
    ASSERT_TRUE(impostor.started()) << impostor.failure();
    ASSERT_TRUE(wait_until([&] { return testing::carries_runner_command_line(impostor.pid(), folder); }));
    write_bytes(state_file_path(folder, "home"), "up " + std::to_string(impostor.pid()));
    EXPECT_FALSE(running("home"));

    EXPECT_EQ(change("home", true), job_reply(false, std::nullopt));
    EXPECT_EQ(starts("home"), 1);
    EXPECT_TRUE(running("home"));
    EXPECT_NE(read_bytes(state_file_path(folder, "home")), "up " + std::to_string(impostor.pid()));
    EXPECT_EQ(change("home", false), job_reply(false, std::nullopt));
    EXPECT_FALSE(running("home"));
}

// A runner without the life lock (one of an earlier version) is not taken for running either: it
// is the lock alone that says so.
TEST_F(TunnelJob, ARunnerWithoutTheLockDoesNotKeepAnotherFromStarting) {
    add_tunnel("home", "old-up");
    ASSERT_EQ(change("home", true), job_reply(false, std::nullopt));
    const std::string lockless = read_bytes(state_file_path(folder, "home"));
    ASSERT_TRUE(lockless.starts_with("up ")) << lockless;
    EXPECT_FALSE(running("home"));
    write_bytes(join_file_name(folder, "home.stand-in"), "up");
    EXPECT_EQ(change("home", true), job_reply(false, std::nullopt));
    EXPECT_EQ(starts("home"), 2);
    EXPECT_TRUE(running("home"));
    // The lockless one would take the stop request meant for the runner: it goes first.
    ::kill(std::stoi(lockless.substr(3)), SIGKILL);
    EXPECT_EQ(change("home", false), job_reply(false, std::nullopt));
    EXPECT_FALSE(running("home"));
}

TEST_F(TunnelJob, AFolderTheRunnerWouldRefuseIsNamedAtOnce) {
    add_tunnel("home", "up");
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    const auto reply = vpn_set(app, state, "home", true);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(),
              "The folder " + folder.string() + " cannot be used: other users may write to " + folder.string() + ".");
    EXPECT_FALSE(std::filesystem::exists(join_file_name(folder, "home.starts")));
}

TEST_F(TunnelJob, ARunnerThatDoesNotStopKeepsRunningWithoutAStopFile) {
    add_tunnel("home", "stubborn");
    ASSERT_EQ(change("home", true), job_reply(false, std::nullopt));
    state.settings.stop_rounds = 3;
    EXPECT_EQ(change("home", false), job_reply(false, std::string(did_not_stop_text)));
    EXPECT_TRUE(running("home"));
    EXPECT_FALSE(std::filesystem::exists(stop_file_path(folder, "home")));
}

TEST_F(TunnelJob, TurningOffATunnelThatIsNotRunningRemovesALeftOverStateFile) {
    add_tunnel("home", "up");
    write_bytes(state_file_path(folder, "home"), "up 999999999");
    EXPECT_EQ(change("home", false), job_reply(false, std::nullopt));
    EXPECT_FALSE(std::filesystem::exists(state_file_path(folder, "home")));
    EXPECT_FALSE(std::filesystem::exists(stop_file_path(folder, "home")));
    // The policy rules a killed runner left are cleared too (the resolver file's way back is shown
    // end to end, where the resolver file is a namespace's own).
    EXPECT_EQ(rule_cleanups, 1);
}

TEST_F(TunnelJob, RefusesBeforeStartingAnything) {
    add_tunnel("home", "up");
    state.settings.holds_tunnel_rights = [] { return false; };
    EXPECT_EQ(change("home", true), job_reply(false, std::string(permission_refused_text)));
    EXPECT_FALSE(std::filesystem::exists(join_file_name(folder, "home.starts")));

    state.settings.holds_tunnel_rights = [] { return true; };
    EXPECT_EQ(change("gone", true), job_reply(false, std::string(tunnel_gone_text)));

    state.settings.runner_program = "/nonexistent/larkspan";
    EXPECT_EQ(change("home", true), job_reply(false, std::string("No such file or directory (os error 2)")));
    EXPECT_FALSE(std::filesystem::exists(join_file_name(folder, "home.starts")));
}

TEST_F(TunnelJob, OneJobAtATimeAndStopEndsAWaitingJob) {
    add_tunnel("home", "hang");
    ASSERT_TRUE(vpn_set(app, state, "home", true));
    const auto second = vpn_set(app, state, "home", false);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), job_waiting_text);
    EXPECT_EQ(*vpn_job(state), job_reply(true, std::nullopt));
    state.stop();
    EXPECT_EQ((*vpn_job(state))["running"], false);
    // The runner keeps running after the window's job has gone; the next job stops it.
    EXPECT_TRUE(wait_until([&] { return running("home"); }));
    EXPECT_EQ(change("home", false), job_reply(false, std::nullopt));
}

TEST_F(TunnelJob, SetChecksTheNameTheFolderAndTheSlot) {
    const auto bad_name = vpn_set(app, state, "con", true);
    ASSERT_FALSE(bad_name);
    EXPECT_EQ(bad_name.error(), "Tunnel names use letters, numbers and _ = + . - only, up to 32 characters.");

    testing::TestApp unknown;
    unknown.make_data_folder_unknown();
    const auto no_folder = vpn_set(unknown, state, "home", true);
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), "unknown path");

    state.job->mark_poisoned();
    const auto busy = vpn_set(app, state, "home", true);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), "busy");
    EXPECT_EQ(*vpn_job(state), job_reply(false, std::nullopt));
}

}  // namespace
}  // namespace lark
