#pragma once
// The local-network scan commands.
#include <string>

#include "runtime/command_reply.h"
#include "runtime/command_row.h"
#include "scan/scan_state.h"

namespace lark {

// The rows of the local-network scan commands.
CommandRows scan_command_rows(ScanState& state);

CommandReply scan_start(ScanState& state, const std::string& target);
CommandReply scan_poll(ScanState& state);
CommandReply scan_cancel(ScanState& state);

}  // namespace lark
