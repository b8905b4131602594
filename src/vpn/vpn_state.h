#pragma once
// Shared state of the tunnel job: one job slot, and the thread of the job that holds it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/guarded.h"
#include "runtime/background_job.h"
#include "vpnengine/resolver_file.h"

namespace lark {

struct VpnJob {
    std::optional<std::string> error;  // the outcome of the last job; none = success or no job yet
    bool running = false;
};

// How the job starts, recognises and waits for the tunnel runner. The defaults are the
// program's own; tests put a stand-in runner and shorter waits here.
struct VpnJobSettings {
    // The runner program; none = this process's own executable.
    std::optional<std::filesystem::path> runner_program;
    int up_rounds = 120;
    std::chrono::milliseconds up_interval{500};
    int stop_rounds = 40;
    std::chrono::milliseconds stop_interval{250};
    // Whether this process may start a tunnel runner (which needs network administration rights).
    std::function<bool()> holds_tunnel_rights;
    // Removes the policy rules that runners killed outright left; none = the system's own
    // (remove_stale_tunnel_rules).
    std::function<void()> remove_stale_rules;
    // Where the resolver files that such runners left are given back; none = the system's own.
    std::optional<ResolverPlaces> resolver_places;
};

struct VpnState {
    std::shared_ptr<Guarded<VpnJob>> job = std::make_shared<Guarded<VpnJob>>();
    VpnJobSettings settings;

    // The thread of the current or last job; replaced by the next job once the last one ended. A
    // tunnel left running can still be turned off after stop().
    JobThread job_thread{AfterStop::take_jobs};

    // Ends the job thread: a job that is still waiting stops waiting at once. A runner already
    // started keeps running.
    void stop() { job_thread.stop(); }
};

}  // namespace lark
