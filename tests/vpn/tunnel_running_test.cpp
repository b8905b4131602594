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

using testing::read_bytes;
using testing::TemporaryFolder;
using testing::wait_until;
using testing::write_bytes;

const std::filesystem::path stand_in_runner = LARKSPAN_STAND_IN_RUNNER;

// A program started with these arguments, killed and reaped when the object goes.
class Started {
public:
    Started(const std::filesystem::path& program, std::vector<std::string> arguments) {
        std::vector<char*> argv;
        std::string name = program.string();
        argv.push_back(name.data());
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~Started() { end(); }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// A child that has ended and is not reaped yet.
class Zombie {
public:
    Zombie() : pid_(::fork()) {
        if (pid_ == 0) ::_exit(0);
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    }
    ~Zombie() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

pid_t dead_process_id() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

class TunnelRunning : public ::testing::Test {
protected:
    bool running_with_state(const std::string& state) {
        write_bytes(state_file_path(folder.path(), "home"), state);
        return tunnel_is_running(folder.path(), "home");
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
};

TEST_F(TunnelRunning, TheLifeLockDecidesAndAskingNeverTakesIt) {
    EXPECT_FALSE(tunnel_is_running(folder.path(), "home"));  // no lock file, no state file
    auto runner = start_stand_in("up");
    ASSERT_GT(runner->pid(), 0);
    // The lock is what counts: the state file may be gone or name anything.
    for (const std::string& state : {std::string(""), std::string("error x"), std::string("up 1")})
        EXPECT_TRUE(running_with_state(state)) << state;
    std::filesystem::remove(state_file_path(folder.path(), "home"));
    EXPECT_TRUE(tunnel_is_running(folder.path(), "home"));
    EXPECT_TRUE(tunnel_is_running(HeldFolder::open(folder.path()).value(), "home"));
    EXPECT_FALSE(tunnel_is_running(folder.path(), "other"));
    // Another would-be runner finds the lock taken; asking (above) never took it.
    const UniqueFd descriptor = folder_descriptor();
    const auto second = take_runner_lock(descriptor.get(), "home");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().cause(), EAGAIN);

    runner->end();  // killed outright: the kernel drops the lock
    EXPECT_FALSE(tunnel_is_running(folder.path(), "home"));
    const auto taken = take_runner_lock(descriptor.get(), "home");
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_TRUE(tunnel_is_running(folder.path(), "home"));  // held by this process now
}

TEST_F(TunnelRunning, ARunnerStaysKnownAfterItsProgramFileWasReplaced) {
    // An update replaces the program file: the runner's image then reads "... (deleted)".
    const std::filesystem::path copy = folder.path() / "larkspan-copy";
    std::filesystem::copy_file(stand_in_runner, copy);
    for (const char* behaviour : {"up", "old-up"}) {
        auto runner = start_stand_in(behaviour, copy);
        ASSERT_GT(runner->pid(), 0);
        const std::filesystem::path replacement = folder.path() / "replacement";
        std::filesystem::copy_file(stand_in_runner, replacement, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(replacement, copy);
        EXPECT_TRUE(tunnel_is_running(folder.path(), "home")) << behaviour;
        runner->end();
        EXPECT_FALSE(tunnel_is_running(folder.path(), "home")) << behaviour;
    }
}

TEST_F(TunnelRunning, ARunnerWithoutTheLockIsFoundThroughItsStateFile) {
    auto older = start_stand_in("old-up");
    ASSERT_GT(older->pid(), 0);
    const std::string live = std::to_string(older->pid());
    EXPECT_TRUE(tunnel_is_running(folder.path(), "home"));
    EXPECT_TRUE(is_runner_of(older->pid(), folder.path(), "home"));
    EXPECT_TRUE(is_runner_of(older->pid(), folder.path() / ".", "home"));  // the same folder on disk
    EXPECT_FALSE(is_runner_of(older->pid(), folder.path(), "other"));
    EXPECT_FALSE(is_runner_of(older->pid(), folder.path() / "elsewhere", "home"));

    const Started other("/bin/sleep", {"300"});
    const Zombie zombie;
    for (const std::string& state :
         std::vector<std::string>{"starting " + live, "up " + live, "up +" + live, "up  " + live + " \n"})
        EXPECT_TRUE(running_with_state(state)) << state;
    for (const std::string& state :
         std::vector<std::string>{"up " + std::to_string(other.pid()), "up " + std::to_string(zombie.pid()),
                                  "up " + std::to_string(dead_process_id()), "", "up", "up ", "up abc", "upx " + live,
                                  "Up " + live, "UP " + live, "error " + live, "starting" + live, "up " + live + "x",
                                  "up -" + live, "up 0", "up 4294967296", "up 2147483648", "up\t" + live})
        EXPECT_FALSE(running_with_state(state)) << state;
}

}  // namespace
}  // namespace lark
