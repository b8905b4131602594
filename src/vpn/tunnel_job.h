#pragma once
// The tunnel job: turning one tunnel on or off through the tunnel runner, one job at a time.
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "common/held_folder.h"
#include "common/result.h"
#include "vpn/vpn_state.h"

namespace lark {

inline constexpr const char* tunnel_gone_text = "That tunnel no longer exists.";
inline constexpr const char* job_waiting_text = "Another change is still waiting for Windows permission.";
inline constexpr const char* permission_refused_text =
    "Windows did not give permission. Press Yes on the Windows prompt and try again.";
inline constexpr const char* not_up_in_time_text =
    "The tunnel did not come up in time. Check the log in the tunnel folder.";
inline constexpr const char* runner_ended_text_with_log =
    "The tunnel runner ended before the tunnel came up. Check the log in the tunnel folder.";
inline constexpr const char* runner_ended_without_log_text =
    "The tunnel runner ended before the tunnel came up, without writing a log.";
inline constexpr const char* runner_ended_disk_full_text =
    "The tunnel runner ended before the tunnel came up: the disk that holds the tunnel folder is full.";
inline constexpr const char* did_not_stop_text = "The tunnel did not stop. Try again.";

struct TunnelJobRequest {
    std::shared_ptr<const HeldFolder> folder;  // the tunnel folder, held for the job's whole run
    std::string name;
    bool on = false;
};

// True when this process holds the network administration right (CAP_NET_ADMIN) that the
// runner needs; the runner inherits it.
bool holds_tunnel_rights();

// The job's work: its error is the text to show. Stops waiting early, successfully, when `stop`
// is requested.
Status run_tunnel_job(const TunnelJobRequest& request, const VpnJobSettings& settings, std::stop_token stop);

}  // namespace lark
