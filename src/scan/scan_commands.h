#pragma once
// The local-network scan commands.
#include <string>

#include "runtime/command_reply.h"
#include "runtime/command_row.h"
#include "scan/scan_network.h"
#include "scan/scan_state.h"

namespace lark {

// The rows of the local-network scan commands.
CommandRows scan_command_rows(ScanState& state, ScanNetwork network);

// The own network as "<network address>/<prefix>" once the coordinator has started.
CommandReply scan_start(ScanState& state, const ScanNetwork& network, const std::string& target,
                        std::chrono::milliseconds connect_timeout = probe_connect_timeout);
CommandReply scan_poll(ScanState& state);
CommandReply scan_cancel(ScanState& state);

}  // namespace lark
