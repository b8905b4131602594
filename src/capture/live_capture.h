#pragma once
// The live-capture commands: start a capture on an adapter, take its rows while it runs, stop it.
#include <optional>
#include <string>

#include "capture/capture_state.h"
#include "capture/pcap_handle.h"
#include "common/json.h"
#include "common/result.h"
#include "runtime/command_reply.h"

namespace lark {

inline constexpr std::uint32_t capture_snapshot_length = 2048;

// Null, or the error text.
Result<Json> start_capture(CaptureState& state, const std::string& adapter, const std::optional<std::string>& filter);
// {rows, running, error}, written as text.
Result<JsonText> poll_capture(CaptureState& state);
// The last rows, written as text.
Result<JsonText> stop_capture(CaptureState& state);

// Opens and activates an adapter for capture (promiscuous, 2,048-byte snapshots, immediate
// delivery, non-blocking); fails with the user's text.
Result<PcapHandle> open_capture_adapter(const PcapLibrary& library, const std::string& adapter);

// Starts a capture thread over an open handle (a live adapter or, in tests, a file) and makes it
// the state's run and source; `run` is the state's run, locked by the caller and empty.
Status launch_capture(CaptureState& state, std::optional<CaptureRun>& run, const PcapLibrary& library,
                      PcapHandle handle, const std::string& adapter);

}  // namespace lark
