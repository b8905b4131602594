#pragma once
// The capture, capture-file and look-up commands.
#include <string>
#include <vector>

#include "capture/adapters.h"
#include "capture/capture_files.h"
#include "capture/capture_state.h"
#include "capture/live_capture.h"
#include "capture/replay.h"
#include "core/command_reply.h"

namespace lark {

CommandReply geo_lookup(const std::vector<std::string>& ips);
CommandReply ip_details(const std::vector<std::string>& ips);

}  // namespace lark
