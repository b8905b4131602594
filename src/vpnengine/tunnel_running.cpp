#include "vpnengine/tunnel_running.h"

#include <sys/stat.h>

#include <string>

#include "common/files.h"
#include "common/utf8.h"
#include "platform/linux/process_query.h"
#include "vpnconf/tunnel_files.h"
#include "vpnengine/runner_lock.h"
#include "vpnengine/runner_state.h"

namespace lark {
namespace {

constexpr char runner_mode_argument[] = "--vpn-run";

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (a == b) return true;
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace

bool is_runner_of(pid_t pid, const std::filesystem::path& folder, std::string_view name) {
    if (!process_is_running(pid)) return false;
    const auto arguments = process_arguments(pid);
    return arguments && arguments->size() == 4 && (*arguments)[1] == runner_mode_argument && (*arguments)[3] == name &&
           same_folder((*arguments)[2], folder);
}

namespace {

// Whether the state text names a live runner of this tunnel (a runner of an earlier version,
// which holds no life lock).
bool state_names_live_runner(const Result<std::string>& state, const std::filesystem::path& folder,
                             std::string_view name) {
    if (!state || !is_valid_utf8(*state)) return false;
    const auto runner = RunnerState::parse(*state);
    return runner && runner->phase != RunnerPhase::error && is_runner_of(runner->pid, folder, name);
}

}  // namespace

bool tunnel_is_running(const std::filesystem::path& folder, std::string_view name) {
    return runner_lock_is_held(folder, name) ||
           state_names_live_runner(read_whole_file(state_file_path(folder, name)), folder, name);
}

bool tunnel_is_running(const HeldFolder& folder, std::string_view name) {
    return runner_lock_is_held(folder.fd(), name) ||
           state_names_live_runner(folder.read(state_file_name(name)), folder.path(), name);
}

}  // namespace lark
