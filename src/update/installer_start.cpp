#include "update/installer_start.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/environment.h"
#include "common/os_error.h"

namespace lark {
namespace {

class SpawnSettings {
public:
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
        // Only the standard streams go to the new process.
        posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
        // Signals this process ignores or blocks must not stay ignored or blocked in the new one.
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

void reap_in_background(pid_t child) {
    try {
        std::thread([child] {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the child is reaped when this process ends, which it is about to do.
    }
}

}  // namespace

Status start_detached(const std::filesystem::path& program) {
    if (!program.is_absolute()) return fail(os_error_text(ENOENT));
    std::string path = program.string();
    std::vector<std::string> environment = environment_snapshot();
    std::vector<char*> arguments{path.data(), nullptr};
    std::vector<char*> environment_pointers;
    for (auto& entry : environment) environment_pointers.push_back(entry.data());
    environment_pointers.push_back(nullptr);

    const SpawnSettings settings;
    pid_t child = 0;
    const int error = ::posix_spawn(&child, path.c_str(), settings.actions(), settings.attributes(),
                                    arguments.data(), environment_pointers.data());
    if (error != 0) return fail(os_error_text(error));
    reap_in_background(child);
    return {};
}

}  // namespace lark
