#include "hotspot/hotspot_state.h"

namespace lark {

void HotspotState::stop() {
    std::jthread ending;
    {
        std::lock_guard<std::mutex> hold(thread_lock);
        stopped = true;
        ending = std::move(thread);
    }
    if (ending.joinable()) {
        ending.request_stop();
        ending.join();
    }
}

}  // namespace lark
