#pragma once
// Processes and waits for the tunnel tests.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

#include "common/test_files.h"
#include "support/temporary_folder.h"

namespace lark::testing {

// A child process of the test (its kind starts it), killed and reaped by end() or when the object
// goes.
class ChildProcess {
public:
    ~ChildProcess() { end(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

protected:
    ChildProcess() = default;
    pid_t pid_ = -1;
};

// A child of this very executable that only waits until it is killed.
class SameProgramChild : public ChildProcess {
public:
    SameProgramChild() {
        pid_ = ::fork();
        if (pid_ == 0)
            for (;;) ::pause();
    }
};

// Makes this process (a child about to do the other user's part) that user, groups and all. Only
// calls that are safe after a fork.
inline bool become_user(uid_t user) {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(user, user, user) == 0 && ::setresuid(user, user, user) == 0;
}

// A process of another local user (nobody) that carries a tunnel's runner command line, as such
// a user can start one on the process id that a killed runner's state file still names. It is the
// stand-in runner told to pose: it takes no lock and writes nothing. Needs root.
//
// The user runs a copy in a folder of its own that everyone may read and enter: the build folder
// may lie where that user cannot reach (a checkout in root's home folder, mode 0700). A start that
// fails says why at once (started() and failure()).
class Impostor : public ChildProcess {
public:
    static constexpr uid_t nobody = 65534;

    Impostor(const std::filesystem::path& stand_in, const std::filesystem::path& folder, const std::string& name) {
        namespace fs = std::filesystem;
        const fs::perms everyone_reads = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec;
        std::error_code error;
        fs::permissions(program_folder_.path(), everyone_reads, error);
        const fs::path copy = program_folder_.path() / stand_in.filename();
        if (!error) fs::copy_file(stand_in, copy, error);
        if (!error) fs::permissions(copy, everyone_reads, error);
        if (error) {
            failure_ = "the stand-in runner could not be copied for user nobody: " + error.message();
            return;
        }
        // Everything the child needs is made before the fork.
        std::string program = copy.string();
        std::string mode = "--vpn-run";
        std::string folder_text = folder.string();
        std::string tunnel = name;
        char* argv[] = {program.data(), mode.data(), folder_text.data(), tunnel.data(), nullptr};
        std::string behaviour = "STAND_IN_BEHAVIOUR=pose";
        char* envp[] = {behaviour.data(), nullptr};
        // The child's errno when it could not become nobody or start the program; nothing (the
        // end of the pipe, closed by the exec) when it runs.
        int outcome[2];
        if (::pipe2(outcome, O_CLOEXEC) != 0) {
            failure_ = "pipe2 failed";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(outcome[0]);
            if (become_user(nobody)) ::execve(argv[0], argv, envp);
            const int why = errno;
            [[maybe_unused]] const ssize_t written = ::write(outcome[1], &why, sizeof why);
            ::_exit(127);
        }
        ::close(outcome[1]);
        int why = 0;
        ssize_t got = 0;
        while ((got = ::read(outcome[0], &why, sizeof why)) < 0 && errno == EINTR) {}
        ::close(outcome[0]);
        if (pid_ < 0) failure_ = "fork failed";
        else if (got > 0)
            failure_ = "user nobody could not start " + program + ": " + std::generic_category().message(why);
    }

    ~Impostor() { end(); }
    Impostor(const Impostor&) = delete;
    Impostor& operator=(const Impostor&) = delete;

    bool started() const { return pid_ > 0 && failure_.empty(); }
    const std::string& failure() const { return failure_; }

private:
    TemporaryFolder program_folder_;
    std::string failure_;
};

// Whether the process's command line is the runner's for that folder (an impostor that has been
// executed).
inline bool carries_runner_command_line(pid_t pid, const std::filesystem::path& folder) {
    const std::string line = read_bytes("/proc/" + std::to_string(pid) + "/cmdline");
    return line.find(std::string("--vpn-run") + '\0' + folder.string() + '\0') != std::string::npos;
}

// Waits, checking often, until the condition holds; false when it still does not after the
// limit, which only a broken build reaches.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace lark::testing
