#include "vpn/vpn_state.h"

namespace lark {

void VpnState::stop() {
    std::lock_guard<std::mutex> hold(thread_mutex);
    if (job_thread.joinable()) {
        job_thread.request_stop();
        job_thread.join();
    }
}

}  // namespace lark
