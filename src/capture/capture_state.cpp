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

Result<CaptureSource> current_capture_source(CaptureState& state) {
    auto source = state.source.lock();
    if (!source) return fail(capture_state_locked_text);
    const std::optional<CaptureSource>& slot = **source;
    if (!slot) return fail(capture_first_text);
    return *slot;
}

}  // namespace lark
