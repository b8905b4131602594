#pragma once
// The local-network scan commands.
#include <string>

#include "core/command_reply.h"
#include "scan/scan_state.h"

namespace lark {

CommandReply scan_start(ScanState& state, const std::string& target);
CommandReply scan_poll(ScanState& state);
CommandReply scan_cancel(ScanState& state);

}  // namespace lark
