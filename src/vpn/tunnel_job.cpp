#include "vpn/tunnel_job.h"

#include <sys/stat.h>

#include <cstdint>
#include <sstream>
#include <vector>

#include "common/detached_process.h"
#include "common/environment.h"
#include "common/files.h"
#include "common/stoppable_wait.h"
#include "common/utf8.h"
#include "platform/linux/process_query.h"
#include "platform/linux/tunnel_rules.h"
#include "services/windows_paths.h"
#include "vpnconf/tunnel_files.h"
#include "vpnengine/resolver_file.h"
#include "vpnengine/runner_folder.h"
#include "vpnengine/runner_state.h"
#include "vpnengine/tunnel_running.h"

namespace lark {
namespace {

constexpr int cap_net_admin = 12;

std::optional<std::string> read_state_text(const HeldFolder& folder, const std::string& state_name) {
    auto text = folder.read(state_name);
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    return std::move(*text);
}

// The runner gets the folder this job holds as an inherited descriptor; the path on its command
// line is only the folder's name for texts. So whatever happens to the path meanwhile, the runner
// works in the folder the window checked and uses.
Status start_runner(const std::filesystem::path& program, const TunnelJobRequest& request) {
    std::vector<std::string> environment;
    const std::string handed_prefix = std::string(handed_folder_variable) + "=";
    for (std::string& entry : environment_snapshot())
        if (!entry.starts_with(handed_prefix)) environment.push_back(std::move(entry));
    environment.push_back(handed_prefix + std::to_string(handed_folder_descriptor));
    return start_detached_process(program, {"--vpn-run", request.folder->path().string(), request.name}, environment,
                                  request.folder->fd());
}

// What a runner that ended without its stop sequence (killed, out of memory) left behind: the
// resolver files of tunnels that no longer run, and policy rules whose adapter is gone.
void give_back_what_ended_runners_left(const HeldFolder& folder, const VpnJobSettings& settings) {
    give_back_left_over_resolver_files(folder, [&](std::string_view name) { return tunnel_is_running(folder, name); });
    if (settings.remove_stale_rules) settings.remove_stale_rules();
    else remove_stale_tunnel_rules();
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
    if (auto started = start_runner(*runner, request); !started) return fail(started.error());

    for (int round = 0; round < settings.up_rounds; ++round) {
        const auto text = read_state_text(folder, state_name);
        if (const auto state = text ? RunnerState::parse(*text) : std::nullopt) {
            if (state->phase == RunnerPhase::up) return {};
            if (state->phase == RunnerPhase::error) {
                (void)folder.remove(state_name);
                return fail(state->error);
            }
        }
        if (!wait_unless_stopped(stop, settings.up_interval)) return {};
    }
    return fail(not_up_in_time_text);
}

Status turn_off(const TunnelJobRequest& request, const VpnJobSettings& settings, std::stop_token stop) {
    const HeldFolder& folder = *request.folder;
    const auto running = [&] { return tunnel_is_running(folder, request.name); };
    if (!running()) {
        (void)folder.remove(state_file_name(request.name));
        give_back_what_ended_runners_left(folder, settings);
        return {};
    }
    const std::string stop_name = stop_file_name(request.name);
    if (auto written = folder.write_in_place(stop_name, "stop"); !written) return fail(written.error());
    for (int round = 0; round < settings.stop_rounds; ++round) {
        if (!running()) {
            (void)folder.remove(stop_name);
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
