#include "capture/capture_clock.h"

namespace lark {

double capture_time(const timespec& clock) {
    if (clock.tv_sec < 0) return 0.0;
    const long hundreds_of_nanoseconds = clock.tv_nsec / 100;
    return static_cast<double>(clock.tv_sec) + static_cast<double>(hundreds_of_nanoseconds * 100) / 1e9;
}

double capture_time_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return capture_time(now);
}

}  // namespace lark
