#include "vpnengine/tunnel_running.h"

#include "vpnengine/runner_lock.h"

namespace lark {

bool tunnel_is_running(const HeldFolder& folder, std::string_view name) {
    return runner_lock_is_held(folder.fd(), name);
}

}  // namespace lark
