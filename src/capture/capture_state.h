#pragma once
// Shared state of the capture commands: the current capture run and the capture source, each in
// its own slot under its own lock.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "capture/pending_rows.h"
#include "capture/saved_packets.h"
#include "common/guarded.h"
#include "common/result.h"

namespace lark {

// What one capture thread (or an opened file) fills and the commands read. Each list has its own
// lock, and no code holds two of them at once.
struct CaptureShared {
    Guarded<PendingRows> pending;                    // rows not yet taken by a poll or the stop
    Guarded<std::optional<std::string>> last_error;  // the error the capture thread ended with
    Guarded<SavedPackets> saved;                     // the latest packets' bytes
    std::atomic<bool> finished{false};               // set by the capture thread as its very last step
};

// One live capture. The thread's stop token is the run's stop flag: stopping it also wakes the
// thread from its wait for packets. A jthread joins when destroyed, so dropping a run that is
// still going ends it instead of ending the process.
struct CaptureRun {
    std::shared_ptr<CaptureShared> shared;
    std::jthread thread;
};

// The packets that export and replay work on.
struct CaptureSource {
    std::string adapter;  // empty for packets opened from a file
    std::shared_ptr<CaptureShared> shared;
};

struct CaptureState {
    Guarded<std::optional<CaptureRun>> run;
    Guarded<std::optional<CaptureSource>> source;

    // Ends every thread this tool started (the capture thread of the current run); called before
    // the process ends. The saved packets stay.
    void stop();
};

inline constexpr const char* capture_state_locked_text = "capture state is locked";
inline constexpr const char* capture_buffer_locked_text = "capture buffer is locked";
inline constexpr const char* capture_first_text = "Capture some traffic first.";

// The packets that export and replay work on, taken out of the state under its lock (which is
// held no longer): capture_first_text when nothing was captured or opened yet.
Result<CaptureSource> current_capture_source(CaptureState& state);

}  // namespace lark
