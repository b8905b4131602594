#pragma once
// The live-capture commands: start a capture on an adapter, take its rows while it runs, stop it.
#include <cstddef>
#include <optional>
#include <string>

#include "capture/capture_state.h"
#include "capture/pcap_handle.h"
#include "common/json.h"
#include "common/result.h"
#include "runtime/command_reply.h"

namespace lark {

inline constexpr std::uint32_t capture_snapshot_length = 2048;
// The kernel's ring of captured frames that the capture thread drains; every frame that comes
// while it is full is lost. libpcap's default, 2 MiB, held about 1,300 frames when each had a slot
// of its own (immediate mode): 13 ms at 100,000 packets a second, less than a busy machine may
// keep the thread from running. Packed end to end, 32 MiB holds a second of such traffic at an
// average frame of 330 bytes; the kernel keeps it while a capture runs.
inline constexpr int capture_buffer_bytes = 32 * 1024 * 1024;
// The saved packets' room made before a capture starts: the 20,000 latest frames of mixed traffic
// (about 330 bytes each on average) with the slack the ring keeps to place a frame whole.
inline constexpr std::size_t saved_packets_reserved_bytes = 16 * 1024 * 1024;

// Null, or the error text.
Result<Json> start_capture(CaptureState& state, const std::string& adapter, const std::optional<std::string>& filter);
// {rows, running, error}, written as text.
Result<JsonText> poll_capture(CaptureState& state);
// The last rows, written as text.
Result<JsonText> stop_capture(CaptureState& state);

// Opens and activates an adapter for capture (promiscuous, 2,048-byte snapshots, a ring of
// capture_buffer_bytes handed over in blocks at least every 200 ms, non-blocking); fails with the
// user's text.
Result<PcapHandle> open_capture_adapter(const PcapLibrary& library, const std::string& adapter);

// Starts a capture thread over an open handle (a live adapter or, in tests, a file) and makes it
// the state's run and source; `run` is the state's run, locked by the caller and empty.
Status launch_capture(CaptureState& state, std::optional<CaptureRun>& run, const PcapLibrary& library,
                      PcapHandle handle, const std::string& adapter);

}  // namespace lark
