#include "wireguard/test_programs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace lark::testing {
namespace {

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

pid_t spawn_with_output(std::vector<std::string> arguments, std::vector<std::string> environment, int output_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, output_fd, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    auto argument_pointers = pointers(arguments);
    auto environment_pointers = pointers(environment);
    pid_t child = -1;
    const int error = posix_spawn(&child, arguments.at(0).c_str(), &actions, nullptr, argument_pointers.data(),
                                  environment_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? child : -1;
}

}  // namespace

ProgramRun run_captured(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    ProgramRun run;
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return run;
    const pid_t child = spawn_with_output(arguments, environment, pipe_ends[1]);
    ::close(pipe_ends[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t size = ::read(pipe_ends[0], buffer, sizeof buffer);
        if (size > 0) {
            run.output.append(buffer, static_cast<std::size_t>(size));
        } else if (size < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(pipe_ends[0]);
    if (child > 0) run.exit_code = wait_for_program(child);
    return run;
}

pid_t start_logged(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                   const std::filesystem::path& log) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    const pid_t child = spawn_with_output(arguments, environment, fd);
    ::close(fd);
    return child;
}

int wait_for_program(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void stop_program(pid_t child) {
    if (child <= 0) return;
    ::kill(child, SIGTERM);
    wait_for_program(child);
}

}  // namespace lark::testing
