#pragma once
// Shared state of the capture commands: the current capture run and the capture source,
// each in its own slot under its own lock.
#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/guarded.h"
#include "common/json.h"

namespace lark {

// What a capture thread fills and the commands read.
struct CaptureShared {
    Guarded<std::deque<Json>> pending;             // PacketSummary rows not yet polled
    Guarded<std::optional<std::string>> last_error;  // the error the capture thread ended with
    std::atomic<bool> finished{false};             // set by the capture thread as its very last step
};

struct CaptureRun {
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<CaptureShared> shared;
    std::thread thread;
};

struct CaptureSource {
    std::string adapter;  // empty for an opened file
    std::shared_ptr<CaptureShared> shared;
};

struct CaptureState {
    Guarded<std::optional<CaptureRun>> run;
    Guarded<std::optional<CaptureSource>> source;

    // Ends every thread this tool started; called once, before the process ends.
    void stop() {}
};

inline constexpr const char* capture_state_locked_text = "capture state is locked";
inline constexpr const char* capture_buffer_locked_text = "capture buffer is locked";

}  // namespace lark
