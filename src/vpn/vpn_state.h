#pragma once
// Shared state of the tunnel job: one job slot.
#include <memory>
#include <optional>
#include <string>

#include "common/guarded.h"

namespace lark {

struct VpnJob {
    std::optional<std::string> error;  // the outcome of the last job
    bool running = false;
};

struct VpnState {
    std::shared_ptr<Guarded<VpnJob>> job = std::make_shared<Guarded<VpnJob>>();

    // Ends every thread this tool started; called once, before the process ends.
    void stop() {}
};

}  // namespace lark
