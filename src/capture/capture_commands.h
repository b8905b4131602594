#pragma once
// The capture, capture-file and look-up commands.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_state.h"
#include "runtime/app_handle.h"
#include "runtime/command_reply.h"
#include "runtime/command_row.h"

namespace lark {

// The rows of the capture, capture-file and look-up commands.
CommandRows capture_command_rows(CaptureState& state);

CommandReply list_adapters();
CommandReply start_capture(CaptureState& state, const std::string& adapter,
                           const std::optional<std::string>& filter);
CommandReply poll_capture(CaptureState& state);
CommandReply stop_capture(CaptureState& state);
CommandReply export_pcap(CaptureState& state, const std::vector<std::uint64_t>& ids);
CommandReply import_pcap(CaptureState& state, const std::string& data);
CommandReply replay_packet(CaptureState& state, std::uint64_t id);
CommandReply geo_lookup(const std::vector<std::string>& ips);
CommandReply ip_details(const std::vector<std::string>& ips);

}  // namespace lark
