#include "vpnengine/tunnel_running.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "common/test_files.h"
#include "common/unique_fd.h"
#include "support/test_app.h"
#include "vpn/vpn_test_support.h"
#include "vpnconf/tunnel_files.h"
#include "vpnengine/runner_lock.h"

extern char** environ;

namespace lark {
namespace {

using testing::carries_runner_command_line;
using testing::ChildProcess;
using testing::Impostor;
using testing::read_bytes;
using testing::TemporaryFolder;
using testing::wait_until;
using testing::write_bytes;

const std::filesystem::path stand_in_runner = LARKSPAN_STAND_IN_RUNNER;

// A program started with these arguments, killed and reaped when the object goes.
class Started : public ChildProcess {
public:
    Started(const std::filesystem::path& program, std::vector<std::string> arguments) {
        std::vector<char*> argv;
        std::string name = program.string();
        argv.push_back(name.data());
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
};

class TunnelRunning : public ::testing::Test {
protected:
    bool running(const std::string& name = "home") { return tunnel_is_running(held, name); }

    bool running_with_state(const std::string& state) {
        write_bytes(state_file_path(folder.path(), "home"), state);
        return running();
    }

    // A stand-in runner of "home" that behaves as told, started from `program`; it has written
    // its "up" line when this returns.
    std::unique_ptr<Started> start_stand_in(const std::string& behaviour,
                                            const std::filesystem::path& program = stand_in_runner) {
        std::filesystem::remove(state_file_path(folder.path(), "home"));
        write_bytes(folder.path() / "home.stand-in", behaviour);
        auto started = std::make_unique<Started>(program, std::vector<std::string>{"--vpn-run", folder.path(), "home"});
        EXPECT_TRUE(wait_until([&] { return read_bytes(state_file_path(folder.path(), "home")).starts_with("up "); }));
        return started;
    }

    UniqueFd folder_descriptor() const { return UniqueFd(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY)); }

    TemporaryFolder folder;
    HeldFolder held = HeldFolder::open(folder.path()).value();
};

TEST_F(TunnelRunning, TheLifeLockDecidesAndAskingNeverTakesIt) {
    EXPECT_FALSE(running());  // no lock file, no state file
    auto runner = start_stand_in("up");
    ASSERT_GT(runner->pid(), 0);
    // The lock is what counts: the state file may be gone or name anything.
    for (const std::string& state : {std::string(""), std::string("error x"), std::string("up 1")})
        EXPECT_TRUE(running_with_state(state)) << state;
    std::filesystem::remove(state_file_path(folder.path(), "home"));
    EXPECT_TRUE(running());
    EXPECT_FALSE(running("other"));
    // Another would-be runner finds the lock taken; asking (above) never took it.
    const UniqueFd descriptor = folder_descriptor();
    const auto second = take_runner_lock(descriptor.get(), "home");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().cause(), EAGAIN);

    runner->end();  // killed outright: the kernel drops the lock
    EXPECT_FALSE(running());
    const auto taken = take_runner_lock(descriptor.get(), "home");
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_TRUE(running());  // held by this process now
}

TEST_F(TunnelRunning, ARunnerStaysKnownAfterItsProgramFileWasReplaced) {
    // An update replaces the program file: the runner's image then reads "... (deleted)".
    const std::filesystem::path copy = folder.path() / "larkspan-copy";
    std::filesystem::copy_file(stand_in_runner, copy);
    auto runner = start_stand_in("up", copy);
    ASSERT_GT(runner->pid(), 0);
    const std::filesystem::path replacement = folder.path() / "replacement";
    std::filesystem::copy_file(stand_in_runner, replacement, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(replacement, copy);
    EXPECT_TRUE(running());
    runner->end();
    EXPECT_FALSE(running());
}

// A live process named by the state file is not the runner for that: not one of this user with
// the runner's command line and program (a runner without the lock), and not one of another user
// who copied that command line onto the process id.
TEST_F(TunnelRunning, AProcessNamedInTheStateFileIsNotTheRunnerWithoutTheLock) {
    auto lockless = start_stand_in("old-up");
    ASSERT_GT(lockless->pid(), 0);
    const std::string live = std::to_string(lockless->pid());
    for (const std::string& state : {"starting " + live, "up " + live})
        EXPECT_FALSE(running_with_state(state)) << state;

    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process of another user";
    const Impostor impostor(stand_in_runner, folder.path(), "home");
    ASSERT_TRUE(impostor.started()) << impostor.failure();
    ASSERT_TRUE(wait_until([&] { return carries_runner_command_line(impostor.pid(), folder.path()); }));
    for (const std::string& state :
         {"starting " + std::to_string(impostor.pid()), "up " + std::to_string(impostor.pid())})
        EXPECT_FALSE(running_with_state(state)) << state;
}

}  // namespace
}  // namespace lark
