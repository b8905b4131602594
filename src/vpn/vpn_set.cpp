#include "runtime/background_job.h"
#include "vpn/tunnel_folder.h"
#include "vpn/tunnel_job.h"
#include "vpn/vpn_commands.h"
#include "vpnconf/tunnel_name.h"

namespace lark {
namespace {

// The body of the job thread: whatever happens, the slot ends up free with the outcome.
void job_thread_body(std::stop_token stop, const TunnelJobRequest& request, const VpnJobSettings& settings,
                     const std::shared_ptr<Guarded<VpnJob>>& job) {
    finish_tunnel_job(*job, run_job_body([&] { return run_tunnel_job(request, settings, stop); }));
}

}  // namespace

CommandReply vpn_set(AppHandle& app, VpnState& state, const std::string& name, bool on) {
    if (!is_valid_tunnel_name(name)) return fail(invalid_tunnel_name_text);
    LARK_TRY(auto folder, tunnel_folder(app));
    LARK_CHECK(claim_job_slot(*state.job, job_waiting_text, VpnJob{std::nullopt, true}));
    auto launched = state.job_thread.launch(
        [request = TunnelJobRequest{std::move(folder), name, on}, settings = state.settings,
         job = state.job](std::stop_token stop) { job_thread_body(std::move(stop), request, settings, job); });
    if (!launched) {
        const std::string text = unexpected_failure_text(launched.error().c_str());
        finish_tunnel_job(*state.job, fail(text));
        return fail(text);
    }
    return Json(nullptr);
}

CommandReply vpn_job(VpnState& state) {
    auto slot = state.job->lock();
    if (!slot) return job_record(false, {{"error", std::nullopt}});
    return job_record((*slot)->running, {{"error", (*slot)->error}});
}

}  // namespace lark
