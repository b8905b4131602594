#include "runtime/background_job.h"
#include "vpn/tunnel_folder.h"
#include "vpn/tunnel_job.h"
#include "vpn/vpn_commands.h"
#include "vpnconf/tunnel_name.h"

namespace lark {

CommandReply vpn_set(AppHandle& app, VpnState& state, const std::string& name, bool on) {
    if (!is_valid_tunnel_name(name)) return fail(invalid_tunnel_name_text);
    LARK_TRY(auto folder, tunnel_folder(app));
    const std::shared_ptr<Guarded<VpnJob>> job = state.job;
    LARK_CHECK(state.job_thread.launch(JobSteps{
        [job] {
            return claim_job_slot(*job, job_waiting_text, VpnJob{std::nullopt, true});
        },
        [request = TunnelJobRequest{std::move(folder), name, on}, settings = state.settings](std::stop_token stop) {
            return run_tunnel_job(request, settings, std::move(stop));
        },
        [job](std::optional<std::string> error) { finish_job_slot(*job, std::move(error)); },
    }));
    return Json(nullptr);
}

CommandReply vpn_job(VpnState& state) {
    auto slot = state.job->lock();
    if (!slot) return job_record(false, {{"error", std::nullopt}});
    return job_record((*slot)->running, {{"error", (*slot)->error}});
}

}  // namespace lark
