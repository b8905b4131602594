#include "capture/lookup_state.h"

namespace lark {

void LookupState::stop() {
    if (!refresh.joinable()) return;
    refresh.request_stop();
    refresh.join();
}

}  // namespace lark
