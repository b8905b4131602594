#include "wireguard/network_namespaces.h"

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

ProgramRun run_program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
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

pid_t start_program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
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

std::string network_namespaces_unavailable() {
    if (::geteuid() != 0) return "network namespaces need root";
    if (::access(ip_program, X_OK) != 0) return "ip (iproute2) is not installed";
    if (run_program({ip_program, "netns", "list"}).exit_code != 0) return "ip netns does not work here";
    return {};
}

NamespacePair::NamespacePair() {
    const std::string id = std::to_string(::getpid());
    a_ = "lkwgA-" + id;
    b_ = "lkwgB-" + id;
    veth_a_ = "lkva" + id;
    veth_b_ = "lkvb" + id;
}

NamespacePair::~NamespacePair() {
    if (!created_) return;
    // Deleting a namespace removes its interfaces, the veth pair included.
    run_program({ip_program, "netns", "delete", a_});
    run_program({ip_program, "netns", "delete", b_});
}

bool NamespacePair::create(const std::string& address_a, const std::string& address_b) {
    created_ = true;
    const std::vector<std::vector<std::string>> steps = {
        {ip_program, "netns", "add", a_},
        {ip_program, "netns", "add", b_},
        {ip_program, "link", "add", veth_a_, "netns", a_, "type", "veth", "peer", "name", veth_b_, "netns", b_},
        {ip_program, "-n", a_, "addr", "add", address_a, "dev", veth_a_},
        {ip_program, "-n", b_, "addr", "add", address_b, "dev", veth_b_},
        {ip_program, "-n", a_, "link", "set", "lo", "up"},
        {ip_program, "-n", b_, "link", "set", "lo", "up"},
        {ip_program, "-n", a_, "link", "set", veth_a_, "up"},
        {ip_program, "-n", b_, "link", "set", veth_b_, "up"},
    };
    for (const auto& step : steps)
        if (run_program(step).exit_code != 0) return false;
    return true;
}

std::vector<std::string> NamespacePair::in_a(const std::vector<std::string>& arguments) const {
    std::vector<std::string> result{ip_program, "netns", "exec", a_};
    result.insert(result.end(), arguments.begin(), arguments.end());
    return result;
}

std::vector<std::string> NamespacePair::in_b(const std::vector<std::string>& arguments) const {
    std::vector<std::string> result{ip_program, "netns", "exec", b_};
    result.insert(result.end(), arguments.begin(), arguments.end());
    return result;
}

}  // namespace lark::testing
