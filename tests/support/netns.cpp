#include "support/netns.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

extern char** environ;

namespace lark::testing {

namespace {
constexpr const char* ip_program = "/usr/sbin/ip";
}

bool run_program(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int started = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool run_ip(const std::vector<std::string>& arguments) { return run_program(ip_program, arguments); }

std::string netns_unavailable_reason() {
    if (::geteuid() != 0) return "network namespace tests need root";
    if (!std::filesystem::exists(ip_program)) return "iproute2's ip is not installed";
    const std::string probe = "lark-probe-" + std::to_string(::getpid());
    if (!run_ip({"netns", "add", probe})) return "network namespaces cannot be made here";
    run_ip({"netns", "del", probe});
    return {};
}

TestNamespaces::~TestNamespaces() {
    for (const auto& name : names_) run_ip({"netns", "del", name});
}

std::string TestNamespaces::add(const std::string& name) {
    std::string full = "lark-" + std::to_string(::getpid()) + "-" + name;
    if (!run_ip({"netns", "add", full})) return {};
    names_.push_back(full);
    run_ip({"-n", full, "link", "set", "lo", "up"});
    return full;
}

InNamespace::InNamespace(const std::string& name) {
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (original_ >= 0 && target >= 0) entered_ = ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0) ::close(target);
}

InNamespace::~InNamespace() {
    if (entered_) ::setns(original_, CLONE_NEWNET);
    if (original_ >= 0) ::close(original_);
}

}  // namespace lark::testing
