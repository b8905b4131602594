#include "vpnengine/tunnel_running.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "common/test_files.h"
#include "platform/linux/process_query.h"
#include "support/test_app.h"
#include "vpn/vpn_test_support.h"
#include "vpnconf/tunnel_files.h"

extern char** environ;

namespace lark {
namespace {

using testing::SameProgramChild;
using testing::TemporaryFolder;
using testing::write_bytes;

// Another program, alive until the object goes.
class OtherProgram {
public:
    OtherProgram() {
        char program[] = "/bin/sleep";
        char seconds[] = "300";
        char* argv[] = {program, seconds, nullptr};
        if (::posix_spawn(&pid_, program, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    ~OtherProgram() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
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
    TemporaryFolder folder;
};

TEST_F(TunnelRunning, OnlyALiveProcessOfThisProgramCounts) {
    const SameProgramChild same;
    const OtherProgram other;
    ASSERT_GT(other.pid(), 0);
    const Zombie zombie;
    const std::string live = std::to_string(same.pid());
    EXPECT_TRUE(running_with_state("starting " + live));
    EXPECT_TRUE(running_with_state("up " + live));
    EXPECT_TRUE(running_with_state("up +" + live));
    EXPECT_TRUE(running_with_state("up  " + live + " \n"));
    EXPECT_FALSE(running_with_state("up " + std::to_string(other.pid())));
    EXPECT_FALSE(running_with_state("up " + std::to_string(zombie.pid())));
    EXPECT_TRUE(process_image_path(zombie.pid()) == std::nullopt || !process_is_running(zombie.pid()));
    EXPECT_FALSE(running_with_state("up " + std::to_string(dead_process_id())));
}

TEST_F(TunnelRunning, AStateThatNamesNoRunnerIsNotRunning) {
    const SameProgramChild same;
    const std::string live = std::to_string(same.pid());
    for (const std::string& state : std::vector<std::string>{
             "", "up", "up ", "up abc", "upx " + live, "Up " + live, "UP " + live, "error " + live, "starting" + live,
             "up " + live + "x", "up -" + live, "up 0", "up 4294967296", "up 2147483648", "up\t" + live})
        EXPECT_FALSE(running_with_state(state)) << state;
    EXPECT_FALSE(tunnel_is_running(folder.path(), "other"));  // no state file
}

TEST_F(TunnelRunning, TheRunnerProgramMatchesInAnyAsciiLetterCase) {
    const SameProgramChild same;
    write_bytes(state_file_path(folder.path(), "home"), "up " + std::to_string(same.pid()));
    const auto own = own_executable_path();
    ASSERT_TRUE(own);
    std::string upper = own->string();
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const HeldFolder held = HeldFolder::open(folder.path()).value();
    EXPECT_TRUE(tunnel_is_running(held, "home", upper));
    EXPECT_FALSE(tunnel_is_running(held, "home", own->string() + "x"));
    EXPECT_FALSE(tunnel_is_running(held, "home", "/bin/sleep"));
}

}  // namespace
}  // namespace lark
