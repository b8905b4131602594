#pragma once
// Shared state of the hotspot and sharing tool: the one job slot for all four kinds of job, the
// lock over "hotspot.json", and the job thread.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/guarded.h"
#include "hotspot/adapters.h"
#include "hotspot/powershell_runner.h"
#include "runtime/background_job.h"

namespace lark {

struct HotspotJob {
    std::string kind;  // "hotspot-start", "hotspot-stop", "sharing-apply" or "sharing-reset"
    std::optional<std::string> error;
    std::optional<std::string> note;
    std::optional<std::string> warning;
    bool running = false;
};

using JobSlot = Guarded<HotspotJob>;
using JobBody = JobThread::Body;
// Starts a thread running the body; throws std::system_error when no thread can be started.
using JobThreadStarter = JobThread::Starter;

// The waits of the jobs; the defaults are the program's, tests shorten them.
struct JobSettings {
    RunnerSettings runners;
    AdapterSearch adapter_search;
};

struct HotspotState {
    explicit HotspotState(WindowsFolderVariables windows_folder = {}) {
        settings.runners.windows_folder = std::move(windows_folder);
    }

    std::shared_ptr<JobSlot> job = std::make_shared<JobSlot>();
    // Held from the read of "hotspot.json" to the rename of its new text, by every writer.
    std::mutex saved_file_lock;
    JobSettings settings;  // also what the status commands run PowerShell with
    JobThreadStarter start_thread = JobThread::start_jthread;

    // Asks the running job to end (its PowerShell is killed, its waits end) and waits for its
    // thread. No job starts afterwards.
    void stop() { thread.stop(); }

    JobThread thread;  // the latest job's thread
};

}  // namespace lark
