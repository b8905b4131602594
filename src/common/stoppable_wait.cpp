#include "common/stoppable_wait.h"

#include <condition_variable>
#include <mutex>

namespace lark {

bool wait_unless_stopped(std::stop_token stop, std::chrono::milliseconds duration) {
    if (stop.stop_requested()) return false;
    if (duration <= std::chrono::milliseconds::zero()) return true;
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock<std::mutex> lock(mutex);
    woken.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace lark
