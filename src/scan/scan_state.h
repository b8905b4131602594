#pragma once
// Shared state of the scan commands: the current or last scan.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/guarded.h"
#include "runtime/background_job.h"

namespace lark {

struct OpenPort {
    std::uint16_t port;
    std::string service;
};

struct ScanHost {
    std::string ip;
    std::vector<OpenPort> ports;  // in probe order
    std::optional<std::string> mac;
};

// What the commands, the coordinator and the probe threads of one scan share.
struct ScanShared {
    explicit ScanShared(std::size_t address_count) : total(address_count) {}

    Guarded<std::vector<ScanHost>> hosts;  // in the order they were found
    const std::size_t total;
    std::atomic<std::size_t> scanned{0};
    std::atomic<bool> finished{false};
};

// The current or last scan. It is cancelled through the stop token of the coordinator's thread,
// which the coordinator hands to its probe threads.
struct ScanRun {
    std::shared_ptr<ScanShared> shared;
};

struct ScanState {
    Guarded<std::optional<ScanRun>> run;
    // The coordinator of the current or last scan; it ends on its own once its probes and the ARP
    // step are done. A scan may still start after stop().
    JobThread coordinator{AfterStop::take_jobs};

    // Cancels the current scan and waits for its coordinator to end.
    void stop() { coordinator.stop(); }
};

inline constexpr const char* scan_state_locked_text = "scan state is locked";
inline constexpr const char* scan_results_locked_text = "scan results are locked";

}  // namespace lark
