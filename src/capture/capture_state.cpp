#include "capture/capture_state.h"

#include <utility>

namespace lark {

void CaptureState::stop() {
    std::optional<CaptureRun> ending;
    if (auto slot = run.lock()) ending = std::exchange(**slot, std::nullopt);
    if (!ending) return;
    ending->thread.request_stop();
    if (ending->thread.joinable()) ending->thread.join();
}

}  // namespace lark
