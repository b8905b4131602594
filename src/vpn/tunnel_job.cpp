#include "vpn/tunnel_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <sstream>
#include <vector>

#include "common/detached_process.h"
#include "common/environment.h"
#include "common/files.h"
#include "common/stoppable_wait.h"
#include "common/system_calls.h"
#include "common/utf8.h"
#include "platform/linux/process_query.h"
#include "services/windows_paths.h"
#include "vpn/tunnel_give_back.h"
#include "vpnconf/tunnel_files.h"
#include "vpnengine/runner_folder.h"
#include "vpnengine/runner_state.h"
#include "vpnengine/tunnel_running.h"

namespace lark {
namespace {

constexpr int cap_net_admin = 12;

std::optional<std::string> read_state_text(const HeldFolder& folder, const std::string& state_name) {
    auto text = folder.read_at_most(state_name, max_state_file_bytes);
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    return std::move(*text);
}

// The runner gets the folder this job holds as an inherited descriptor; the path on its command
// line is only the folder's name for texts. So whatever happens to the path meanwhile, the runner
// works in the folder the window checked and uses. The result tells when the runner has ended.
Result<UniqueFd> start_runner(const std::filesystem::path& program, const TunnelJobRequest& request) {
    std::vector<std::string> environment;
    const std::string handed_prefix = std::string(handed_folder_variable) + "=";
    for (std::string& entry : environment_snapshot())
        if (!entry.starts_with(handed_prefix)) environment.push_back(std::move(entry));
    environment.push_back(handed_prefix + std::to_string(handed_folder_descriptor));
    return start_detached_process(program, {"--vpn-run", request.folder->path().string(), request.name}, environment,
                                  request.folder->fd());
}

// Which file "<name>.log" is, so that a log the runner of this start wrote (it always creates the
// file anew) can be told from an earlier run's.
struct LogIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec changed {};
    bool operator==(const LogIdentity& other) const {
        return device == other.device && inode == other.inode && changed.tv_sec == other.changed.tv_sec &&
               changed.tv_nsec == other.changed.tv_nsec;
    }
};

std::optional<LogIdentity> log_identity(const HeldFolder& folder, std::string_view name) {
    const auto status = folder.status(log_file_name(name));
    if (!status || !S_ISREG(status->st_mode)) return std::nullopt;
    return LogIdentity{status->st_dev, status->st_ino, status->st_ctim};
}

bool disk_is_full(const HeldFolder& folder) {
    struct statvfs space {};
    return ::fstatvfs(folder.fd(), &space) == 0 && space.f_bavail == 0;
}

// What the job says when the runner it started ended before the tunnel came up.
std::string runner_ended_text(const HeldFolder& folder, std::string_view name,
                              const std::optional<LogIdentity>& earlier_log) {
    if (disk_is_full(folder)) return runner_ended_disk_full_text;
    const auto log = log_identity(folder, name);
    return log && log != earlier_log ? runner_ended_text_with_log : runner_ended_without_log_text;
}

Status turn_on(const TunnelJobRequest& request, const VpnJobSettings& settings, std::stop_token stop) {
    const HeldFolder& folder = *request.folder;
    if (!folder.status(conf_file_name(request.name))) return fail(tunnel_gone_text);
    if (tunnel_is_running(folder, request.name)) return {};
    const std::string state_name = state_file_name(request.name);
    (void)folder.remove(state_name);
    const Result<std::filesystem::path> runner =
        settings.runner_program ? Result<std::filesystem::path>(*settings.runner_program) : own_executable_path();
    if (!runner) return fail(runner.error());
    // The runner refuses such a folder without a word (it has nowhere safe to write one): say why
    // here, at once, rather than after the whole wait. The folder looked at is the one handed on.
    if (auto usable = check_handed_folder(folder); !usable) return fail(usable.error().text());
    const bool rights = settings.holds_tunnel_rights ? settings.holds_tunnel_rights() : holds_tunnel_rights();
    if (!rights) return fail(permission_refused_text);
    const auto earlier_log = log_identity(folder, request.name);
    LARK_TRY(const UniqueFd started, start_runner(*runner, request));

    for (int round = 0; round < settings.up_rounds; ++round) {
        // Asked before the state is read: a runner that wrote its state and then ended is judged by
        // that state.
        const bool ended = detached_process_ended(started);
        const auto text = read_state_text(folder, state_name);
        if (const auto state = text ? RunnerState::parse(*text) : std::nullopt) {
            if (state->phase == RunnerPhase::error) {
                (void)folder.remove(state_name);
                return fail(state->error);
            }
            if (state->phase == RunnerPhase::up && (!ended || tunnel_is_running(folder, request.name))) return {};
        }
        // Ours ended; a runner that another window started meanwhile may hold the tunnel (ours
        // then ended at once, finding the lock taken): its state is awaited instead.
        if (ended && !tunnel_is_running(folder, request.name))
            return fail(runner_ended_text(folder, request.name, earlier_log));
        if (!wait_unless_stopped(stop, settings.up_interval)) return {};
    }
    return fail(not_up_in_time_text);
}

Status turn_off(const TunnelJobRequest& request, const VpnJobSettings& settings, std::stop_token stop) {
    const HeldFolder& folder = *request.folder;
    const auto running = [&] { return tunnel_is_running(folder, request.name); };
    // Whatever way the runner ended, what it left goes back once it is gone.
    const auto give_back = [&] { give_back_ended_tunnel(folder, request.name, StateLines::any, settings); };
    if (!running()) {
        give_back();
        return {};
    }
    const std::string stop_name = stop_file_name(request.name);
    // The runner asks only whether the stop file exists, and removes it as it stops: once the file
    // is made, the request stands, even when it cannot take its content (a full disk) and even
    // when the runner has already taken it away by the time that write returns.
    {
        auto stop_file = folder.open_file(stop_name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!stop_file) return fail(stop_file.error());
        if (write_all(stop_file->get(), "stop")) (void)close_file(*stop_file);
    }
    for (int round = 0; round < settings.stop_rounds; ++round) {
        if (!running()) {
            (void)folder.remove(stop_name);
            give_back();
            return {};
        }
        // A window that closes meanwhile leaves the stop request standing: the runner still stops.
        if (!wait_unless_stopped(stop, settings.stop_interval)) return {};
    }
    // The request is withdrawn, so the runner keeps running rather than stopping later unseen.
    (void)folder.remove(stop_name);
    return fail(did_not_stop_text);
}

}  // namespace

bool holds_tunnel_rights() {
    const auto status = read_whole_file("/proc/self/status");
    if (!status) return false;
    std::istringstream lines(*status);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with("CapEff:")) continue;
        std::uint64_t capabilities = 0;
        std::istringstream(line.substr(7)) >> std::hex >> capabilities;
        return (capabilities >> cap_net_admin) & 1;
    }
    return false;
}

Status run_tunnel_job(const TunnelJobRequest& request, const VpnJobSettings& settings, std::stop_token stop) {
    return request.on ? turn_on(request, settings, stop) : turn_off(request, settings, stop);
}

}  // namespace lark
