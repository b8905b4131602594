#pragma once
// The capture thread: reads frames from an open handle, decodes them into rows, keeps their bytes
// and hands the rows to the commands in batches.
#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <vector>

#include "capture/capture_state.h"
#include "capture/pcap_handle.h"
#include "common/unique_fd.h"

namespace lark {

inline constexpr std::size_t flush_batch_rows = 200;
inline constexpr std::chrono::milliseconds flush_interval{100};
inline constexpr std::chrono::milliseconds capture_read_timeout{200};

// Moves the batch to the end of `pending`, keeping only the newest max_pending_rows there; the batch
// ends empty. When the lock is unusable the batch is discarded.
void flush_pending_summaries(CaptureShared& shared, std::vector<PacketSummary>& batch);

// Whether a batch of this size is due, given the time since the last flush.
bool flush_due(std::size_t batch_rows, std::chrono::steady_clock::duration since_last_flush);

// Runs until the stop token is set or the library fails or runs out of packets (its error is then
// stored as the run's error); then flushes and sets `finished`. `wake` is an eventfd that the stop
// token signals, so the wait for packets ends at once. The handle must be non-blocking, or a file.
void capture_loop(std::stop_token stop, const PcapLibrary* library, PcapHandle handle, UniqueFd wake,
                  std::shared_ptr<CaptureShared> shared);

}  // namespace lark
