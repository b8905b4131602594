#pragma once
// The clocks a peer reads: a monotonic one for its timers and the wall clock for handshake
// timestamps. Tests hand in their own to step through time.
#include <chrono>
#include <memory>

namespace lark::wireguard {

using TimePoint = std::chrono::steady_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual std::chrono::system_clock::time_point wall_now() const = 0;
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point wall_now() const override { return std::chrono::system_clock::now(); }
};

// A clock that moves only when told to; both readings advance together.
class ManualClock final : public Clock {
public:
    TimePoint now() const override { return monotonic_; }
    std::chrono::system_clock::time_point wall_now() const override { return wall_; }
    void advance(std::chrono::nanoseconds step) {
        monotonic_ += step;
        wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
    }

private:
    TimePoint monotonic_ = TimePoint{} + std::chrono::hours(1);
    std::chrono::system_clock::time_point wall_ =
        std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365 * 50);
};

}  // namespace lark::wireguard
