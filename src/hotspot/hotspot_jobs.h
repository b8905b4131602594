#pragma once
// The four changes that wait for Windows (start and stop the hotspot, share the internet, reset
// sharing), each run on the job thread of HotspotState, one at a time, with the outcome left in
// the job slot for hotspot_job.
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "hotspot/hotspot_state.h"
#include "hotspot/saved_files.h"
#include "runtime/app_handle.h"

namespace lark {

inline constexpr std::string_view job_running_text = "Another change is still running. Wait for it to finish.";

// Claims the slot for a job of this kind: "busy" when the slot's lock was left by a failed holder.
Status claim_job(JobSlot& slot, std::string_view kind);

// Replaces the note and the warning of the slot (nothing clears them).
void set_job_messages(JobSlot& slot, std::optional<std::string> note, std::optional<std::string> warning);

// Ends the job: not running, with the job's error or none; note and warning stay.
void finish_job(JobSlot& slot, std::string_view kind, std::optional<std::string> error);

// The slot as the page reads it: `running`, `kind`, `error`, `note`, `warning`.
Json job_record_json(JobSlot& slot);

// Launches the body on the job thread with claim_job and finish_job as the job's claim and finish
// (see JobThread::launch).
Status launch_job(HotspotState& state, std::string_view kind,
                  std::function<Status(JobSlot& slot, std::stop_token stop)> body);

struct StartJob {
    Saved saved;                               // as hotspot_start read it
    bool share = false;                        // share the internet through the hotspot's adapter once it is on
    std::shared_ptr<const HeldFolder> folder;  // the hotspot folder
};

// The jobs' bodies; each error is the job's error text.
Status run_hotspot_start_job(JobSlot& slot, const StartJob& job, const JobSettings& settings);
Status run_hotspot_stop_job(JobSlot& slot, const HeldFolder& folder, const JobSettings& settings);
Status run_sharing_apply_job(const std::string& public_adapter, const std::string& private_adapter,
                             const HeldFolder& folder, const JobSettings& settings);
Status run_sharing_reset_job(const HeldFolder& folder, const JobSettings& settings);

// The commands.
Result<Json> start_hotspot(const AppHandle& app, HotspotState& state);
Result<Json> stop_hotspot(const AppHandle& app, HotspotState& state);
Result<Json> apply_sharing(const AppHandle& app, HotspotState& state, const std::string& public_adapter,
                           const std::string& private_adapter);
Result<Json> reset_sharing(const AppHandle& app, HotspotState& state);

}  // namespace lark
