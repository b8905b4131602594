#include "server/attempt_counter.h"

#include <iterator>

namespace lark::server {

namespace {
void drop_before(std::deque<std::int64_t>& times, std::int64_t oldest) {
    while (!times.empty() && times.front() <= oldest) times.pop_front();
}
}  // namespace

void AttemptCounter::forget_old(std::int64_t now) {
    // Keys whose attempts all left the window go, so the map holds only the last window's keys.
    if (now - last_sweep_ < window_ms_) return;
    last_sweep_ = now;
    for (auto it = times_.begin(); it != times_.end();) {
        drop_before(it->second, now - window_ms_);
        it = it->second.empty() ? times_.erase(it) : std::next(it);
    }
}

int AttemptCounter::count(const std::string& key, std::int64_t now) {
    std::lock_guard<std::mutex> hold(mutex_);
    forget_old(now);
    const auto found = times_.find(key);
    if (found == times_.end()) return 0;
    drop_before(found->second, now - window_ms_);
    return static_cast<int>(found->second.size());
}

int AttemptCounter::add(const std::string& key, std::int64_t now) {
    std::lock_guard<std::mutex> hold(mutex_);
    forget_old(now);
    auto& times = times_[key];
    drop_before(times, now - window_ms_);
    times.push_back(now);
    return static_cast<int>(times.size());
}

void AttemptCounter::clear(const std::string& key) {
    std::lock_guard<std::mutex> hold(mutex_);
    times_.erase(key);
}

}  // namespace lark::server
