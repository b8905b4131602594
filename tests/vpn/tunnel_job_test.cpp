#include "vpn/tunnel_job.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "common/test_files.h"
#include "support/small_disk.h"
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
        state.settings.resolver_places = ResolverPlaces{folder.parent_path() / "resolv.conf", std::nullopt};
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

    // A resolver record as the runner of `name` keeps it while its tunnel's servers are in the
    // test's resolver file (settings.resolver_places), so the way back can be seen taken.
    struct LeftRecord {
        std::filesystem::path resolver;
        std::string original = "nameserver 192.0.2.53\n";
        std::string written = "# tunnel\nnameserver 10.0.0.1\n";
    };
    LeftRecord leave_resolver_record(const std::string& name) {
        LeftRecord left{state.settings.resolver_places->file};
        write_bytes(left.resolver, left.written);
        struct stat info {};
        EXPECT_EQ(::stat(left.resolver.c_str(), &info), 0);
        Json record = Json::object();
        record["device"] = static_cast<std::uint64_t>(info.st_dev);
        record["inode"] = static_cast<std::uint64_t>(info.st_ino);
        record["original"] = left.original;
        record["written"] = left.written;
        write_bytes(join_file_name(folder, name + ".resolv"), record.dump());
        return left;
    }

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
    add_tunnel("slow", "hang");
    EXPECT_EQ(change("slow", true), job_reply(false, std::string(not_up_in_time_text)));
    // The runner is left running; turning the tunnel off stops it.
    EXPECT_TRUE(wait_until([&] { return running("slow"); }));
    EXPECT_EQ(change("slow", false), job_reply(false, std::nullopt));
    EXPECT_FALSE(running("slow"));
}

// A runner that ends before the tunnel is up ends the job as soon as it has gone, not after the
// whole wait, and the answer says whether that start wrote a log: a log left by an earlier run
// does not count.
TEST_F(TunnelJob, ARunnerThatEndsBeforeComingUpEndsTheJobAtOnce) {
    add_tunnel("silent", "exit");
    write_bytes(log_file_path(folder, "silent"), "peer 1 resolved\nerror: an earlier run\n");
    EXPECT_EQ(change("silent", true), job_reply(false, std::string(runner_ended_without_log_text)));
    EXPECT_EQ(read_bytes(log_file_path(folder, "silent")), "peer 1 resolved\nerror: an earlier run\n");

    add_tunnel("logged", "log-exit");
    write_bytes(log_file_path(folder, "logged"), "an earlier run\n");
    EXPECT_EQ(change("logged", true), job_reply(false, std::string(runner_ended_text_with_log)));

    // Killed during its set-up.
    add_tunnel("killed", "hang");
    ASSERT_TRUE(vpn_set(app, state, "killed", true));
    std::string starting;
    ASSERT_TRUE(wait_until([&] {
        starting = read_bytes(state_file_path(folder, "killed"));
        return starting.starts_with("starting ");
    }));
    ::kill(std::stoi(starting.substr(9)), SIGKILL);
    Json job;
    ASSERT_TRUE(wait_until([&] {
        job = *vpn_job(state);
        return !job["running"].get<bool>();
    }));
    EXPECT_EQ(job, job_reply(false, std::string(runner_ended_without_log_text)));
}

// Deactivate, and the runner killed while the job waits for it to stop: the job gives back what
// the runner left (its resolver file, record, state line, rules), as it does for a runner that
// was gone before.
TEST_F(TunnelJob, ARunnerKilledWhileDeactivateWaitsLeavesNothingBehind) {
    add_tunnel("home", "stubborn");
    ASSERT_EQ(change("home", true), job_reply(false, std::nullopt));
    const std::string up = read_bytes(state_file_path(folder, "home"));
    ASSERT_TRUE(up.starts_with("up ")) << up;
    const LeftRecord left = leave_resolver_record("home");

    ASSERT_TRUE(vpn_set(app, state, "home", false));
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(stop_file_path(folder, "home")); }));
    ::kill(std::stoi(up.substr(3)), SIGKILL);
    Json job;
    ASSERT_TRUE(wait_until([&] {
        job = *vpn_job(state);
        return !job["running"].get<bool>();
    }));
    EXPECT_EQ(job, job_reply(false, std::nullopt));
    EXPECT_EQ(read_bytes(left.resolver), left.original);
    EXPECT_FALSE(std::filesystem::exists(join_file_name(folder, "home.resolv")));
    EXPECT_FALSE(std::filesystem::exists(state_file_path(folder, "home")));
    EXPECT_FALSE(std::filesystem::exists(stop_file_path(folder, "home")));
    EXPECT_EQ(rule_cleanups, 1);
}

// A runner killed outright while up: the status read the page polls shows it off and gives back
// what it left, with no change asked for.
TEST_F(TunnelJob, ARunnerKilledWhileUpIsGivenBackAtTheNextStatusRead) {
    add_tunnel("home", "up");
    ASSERT_EQ(change("home", true), job_reply(false, std::nullopt));
    const std::string up = read_bytes(state_file_path(folder, "home"));
    ASSERT_TRUE(up.starts_with("up ")) << up;
    const LeftRecord left = leave_resolver_record("home");
    EXPECT_EQ((*vpn_status(app, state))["tunnels"][0]["active"], true);
    EXPECT_EQ(read_bytes(left.resolver), left.written);

    ::kill(std::stoi(up.substr(3)), SIGKILL);
    ASSERT_TRUE(wait_until([&] { return !running("home"); }));
    EXPECT_EQ((*vpn_status(app, state))["tunnels"][0]["active"], false);
    EXPECT_EQ(read_bytes(left.resolver), left.original);
    EXPECT_FALSE(std::filesystem::exists(join_file_name(folder, "home.resolv")));
    EXPECT_FALSE(std::filesystem::exists(state_file_path(folder, "home")));
    EXPECT_EQ(rule_cleanups, 1);
}

// Deactivate on a full disk: the stop file is created but cannot take its content, which the
// runner does not read. The tunnel stops and the answer says so, also when the runner takes the
// stop file away before the write of its content has failed (as a loaded machine may order
// them): a stand-in that watches the folder takes it the moment it is made, in rounds, since
// only the order of the two decides.
TEST_F(TunnelJob, DeactivateOnAFullDiskStopsTheTunnelAndSaysSo) {
    if (const std::string why = testing::small_disk_unavailable_reason(); !why.empty()) GTEST_SKIP() << why;
    const std::string failures = testing::in_own_mount_namespace([&]() -> std::string {
        // An app of its own, whose folders are opened after the small disk is mounted under it.
        testing::TestApp small;
        const testing::SmallDisk disk(small.root(), 256 * 1024);
        if (!disk.mounted()) return "no small disk";
        const auto small_folder = tunnel_folder(small);
        if (!small_folder) return "no tunnel folder: " + small_folder.error();
        const std::filesystem::path place = (*small_folder)->path();
        write_bytes(conf_file_path(place, "home"), testing::tunnel_with("", ""));
        VpnState small_state;
        small_state.settings = state.settings;
        const auto change_small = [&](bool on) {
            if (!vpn_set(small, small_state, "home", on)) return Json("vpn_set failed");
            Json job;
            if (!wait_until([&] {
                    job = *vpn_job(small_state);
                    return !job["running"].get<bool>();
                }))
                return Json("the job did not end");
            return job;
        };
        std::string found;
        for (int round = 0; round <= 40; ++round) {
            const std::string behaviour = round == 0 ? "up" : "up-at-once";
            std::filesystem::remove(place / "filler");
            write_bytes(join_file_name(place, "home.stand-in"), behaviour);
            const Json on = change_small(true);
            if (on != job_reply(false, std::nullopt)) return found + behaviour + " on: " + on.dump();
            if (!testing::fill_disk(place)) return found + "the disk did not fill";
            const Json off = change_small(false);
            if (off != job_reply(false, std::nullopt)) found += behaviour + " off: " + off.dump() + "; ";
            if (tunnel_is_running(**small_folder, "home")) found += behaviour + " still running; ";
            if (std::filesystem::exists(stop_file_path(place, "home"))) found += behaviour + " the stop file stayed; ";
        }
        small_state.stop();
        return found;
    });
    EXPECT_EQ(failures, "");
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
