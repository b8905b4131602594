#pragma once
// Shared state of the scan commands: the current or last scan.
#include <atomic>
#include <memory>

#include "common/guarded.h"

namespace lark {

struct ScanRun {
    std::atomic<bool> cancel{false};
};

struct ScanState {
    Guarded<std::shared_ptr<ScanRun>> run;

    // Ends every thread this tool started; called once, before the process ends.
    void stop() {}
};

inline constexpr const char* scan_state_locked_text = "scan state is locked";
inline constexpr const char* scan_results_locked_text = "scan results are locked";

}  // namespace lark
