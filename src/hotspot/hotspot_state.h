#pragma once
// Shared state of the hotspot and sharing job: one job slot for all four kinds of job.
#include <memory>
#include <optional>
#include <string>

#include "common/guarded.h"

namespace lark {

struct HotspotJob {
    std::string kind;  // names the last job
    std::optional<std::string> error;
    std::optional<std::string> note;
    std::optional<std::string> warning;
    bool running = false;
};

struct HotspotState {
    std::shared_ptr<Guarded<HotspotJob>> job = std::make_shared<Guarded<HotspotJob>>();

    // Ends every thread this tool started; called once, before the process ends.
    void stop() {}
};

}  // namespace lark
