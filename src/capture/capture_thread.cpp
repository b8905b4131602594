#include "capture/capture_thread.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "capture/capture_clock.h"
#include "capture/packet_decoder.h"
#include "capture/pcap_error.h"

namespace lark {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until the handle has packets, the stop token is set, or the time-out passes.
void wait_for_packets(int capture_fd, int wake_fd, std::chrono::milliseconds timeout) {
    pollfd watched[2] = {{wake_fd, POLLIN, 0}, {capture_fd, POLLIN, 0}};
    const nfds_t count = capture_fd >= 0 ? 2 : 1;
    ::poll(watched, count, static_cast<int>(timeout.count()));
}

// After a packet, the wait lasts only until the batch is due, so a lone packet reaches the page
// after about flush_interval rather than after a whole read time-out.
std::chrono::milliseconds wait_time(std::size_t batch_rows, Clock::time_point last_flush) {
    if (batch_rows == 0) return capture_read_timeout;
    const auto due = last_flush + flush_interval - Clock::now();
    const auto rounded = std::chrono::ceil<std::chrono::milliseconds>(due);
    return std::clamp(rounded, std::chrono::milliseconds{0}, capture_read_timeout);
}

}  // namespace

void flush_pending_summaries(CaptureShared& shared, std::vector<PacketSummary>& batch) {
    if (auto pending = shared.pending.lock()) (*pending)->append(batch);
    batch.clear();
}

bool flush_due(std::size_t batch_rows, Clock::duration since_last_flush) {
    if (batch_rows >= flush_batch_rows) return true;
    if (batch_rows == 0) return false;
    return since_last_flush >= flush_interval;
}

void capture_loop(std::stop_token stop, const PcapLibrary* library, PcapHandle handle, UniqueFd wake,
                  std::shared_ptr<CaptureShared> shared) {
    const std::stop_callback wake_on_stop(stop, [fd = wake.get()] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
    });
    const int capture_fd = library->get_selectable_fd(handle.get());

    std::vector<PacketSummary> batch;
    batch.reserve(256);
    Clock::time_point last_flush = Clock::now();
    std::uint64_t next_id = 1;
    std::optional<PcapError> failure;

    // The saved packets' lock is held over a run of packets that come one after the other, up to a
    // flush: taking it for each packet cost more than saving the packet. It is let go whenever the
    // thread waits, so export and replay wait at most for one run.
    std::optional<Guarded<SavedPackets>::Guard> saved;
    bool saved_unusable = false;
    while (!stop.stop_requested()) {
        pcap_pkthdr* header = nullptr;
        const std::uint8_t* data = nullptr;
        const int status = library->next_ex(handle.get(), &header, &data);
        if (status == 1) {
            const double time = capture_time_now();
            const std::span<const std::uint8_t> frame(data, header->caplen);
            if (auto decoded = decode_packet_summary(frame, header->caplen, header->len, time)) {
                decoded->summary.id = next_id++;
                if (!saved && !saved_unusable) {
                    if (auto locked = shared->saved.lock()) saved.emplace(std::move(*locked));
                    else saved_unusable = true;
                }
                if (saved) {
                    const bool truncated = header->caplen < header->len || decoded->incomplete;
                    (*saved)->push(frame, decoded->summary.id, time, header->len, truncated);
                }
                batch.push_back(decoded->summary);
            }
        } else if (status == PCAP_ERROR_BREAK) {
            failure = PcapError{PcapError::Kind::end_of_input, {}, status};
            break;
        } else if (status < 0) {
            failure = pcap_handle_error(*library, handle.get(), status);
            break;
        }

        // Only a batch that is neither empty nor full needs the clock to decide.
        const bool due =
            batch.size() >= flush_batch_rows || (!batch.empty() && flush_due(batch.size(), Clock::now() - last_flush));
        if (due || status != 1) {
            saved.reset();
            saved_unusable = false;
        }
        if (due) {
            flush_pending_summaries(*shared, batch);
            last_flush = Clock::now();
        }
        if (status == 0) wait_for_packets(capture_fd, wake.get(), wait_time(batch.size(), last_flush));
    }
    saved.reset();

    if (failure)
        if (auto error = shared->last_error.lock()) **error = pcap_error_message(*failure);
    flush_pending_summaries(*shared, batch);
    shared->finished.store(true, std::memory_order_release);
}

}  // namespace lark
