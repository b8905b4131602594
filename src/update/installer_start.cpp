#include "update/installer_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/environment.h"
#include "common/os_error.h"
#include "common/unique_fd.h"

namespace lark {
namespace {

// The descriptors of the program's file and of the report pipe in the new process, and the
// lowest number both have before they are moved there.
constexpr int program_fd_in_child = 3;
constexpr int report_fd_in_child = 4;
constexpr int above_the_moved = 10;

// Between fork and exec only async-signal-safe calls: plain system calls, no allocation.
[[noreturn]] void exec_in_child(int program, char* const* arguments, char* const* environment, int report) {
    // Signals this process ignores or blocks must not stay ignored or blocked in the new one.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);  // NOLINT(concurrency-mt-unsafe): the child has one thread
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        ::sigaction(signal, &defaults, nullptr);

    // Only the standard streams, the program's own file and the report pipe stay open, and
    // the last two close on exec. Both arrive above the numbers they are moved to.
    int error = 0;
    if (::dup3(program, program_fd_in_child, O_CLOEXEC) < 0 || ::dup3(report, report_fd_in_child, O_CLOEXEC) < 0)
        error = errno;
    if (error == 0) {
        report = report_fd_in_child;
        ::syscall(SYS_close_range, report_fd_in_child + 1, ~0U, 0);
        ::fexecve(program_fd_in_child, arguments, environment);
        error = errno;
        // A script's interpreter opens the script through the descriptor, so it must stay
        // open for the interpreter; a compiled program never needs it.
        if (error == ENOENT && ::fcntl(program_fd_in_child, F_SETFD, 0) == 0) {
            ::fexecve(program_fd_in_child, arguments, environment);
            error = errno;
        }
    }
    [[maybe_unused]] auto written = ::write(report, &error, sizeof error);
    ::_exit(127);
}

void reap_in_background(pid_t child) {
    try {
        std::thread([child] {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the child is reaped when this process ends, which it is about to do.
    }
}

void reap_now(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
}

}  // namespace

Status start_detached(int program, const std::filesystem::path& shown_name) {
    std::string name = shown_name.string();
    std::vector<std::string> environment = environment_snapshot();
    std::vector<char*> arguments{name.data(), nullptr};
    std::vector<char*> environment_pointers;
    for (auto& entry : environment) environment_pointers.push_back(entry.data());
    environment_pointers.push_back(nullptr);

    // The child writes the exec's error here; a successful exec closes the pipe unwritten.
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return fail(last_os_error_text());
    UniqueFd report_read(pipe_ends[0]);
    UniqueFd report_write(::fcntl(pipe_ends[1], F_DUPFD_CLOEXEC, above_the_moved));
    ::close(pipe_ends[1]);
    UniqueFd program_copy(::fcntl(program, F_DUPFD_CLOEXEC, above_the_moved));
    if (!report_write || !program_copy) return fail(last_os_error_text());

    const pid_t child = ::fork();
    if (child < 0) return fail(last_os_error_text());
    if (child == 0)
        exec_in_child(program_copy.get(), arguments.data(), environment_pointers.data(), report_write.get());
    report_write.reset();

    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report_read.get(), &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof error)) {
        reap_now(child);
        return fail(os_error_text(error));
    }
    reap_in_background(child);
    return {};
}

}  // namespace lark
