#include <chrono>
#include <vector>

#include "vpnengine/engine_threads.h"

namespace lark {

void timer_loop(const SharedFlag& stop, const std::shared_ptr<PeerLink>& peer) {
    std::vector<std::uint8_t> output(2048, 0);
    while (!stop->load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        auto session = peer->session.lock();
        if (!session) continue;
        const wireguard::PeerResult result = (*session)->update_timers(output);
        if (result.kind == wireguard::ResultKind::write_to_network) (void)send_datagram(*peer, result.bytes);
    }
}

}  // namespace lark
