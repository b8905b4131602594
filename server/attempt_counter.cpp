#include "server/attempt_counter.h"

#include <algorithm>

#include "server/secrets.h"

namespace lark::server {

Result<AttemptCount> AttemptCounter::count_one_more(AttemptLog& log, const std::string& key, std::int64_t now) {
    // Attempts that left the window go, once a window in each process, so the table holds only
    // about the last window's attempts.
    std::int64_t last = last_sweep_.load();
    if (now - last >= window_ms_ && last_sweep_.compare_exchange_strong(last, now))
        LARK_CHECK(log.forget(kind_, now - window_ms_));
    return log.add(kind_, token_hash(key), now, window_ms_);
}

Result<int> AttemptCounter::add(AttemptLog& log, const std::string& key, std::int64_t now) {
    LARK_TRY(const auto counted, count_one_more(log, key, now));
    return counted.attempts;
}

bool AttemptCounter::held(const std::string& key, std::int64_t now) {
    std::lock_guard<std::mutex> lock(held_mutex_);
    const auto found = held_until_.find(key);
    if (found == held_until_.end()) return false;
    if (found->second > now) return true;
    held_until_.erase(found);
    return false;
}

void AttemptCounter::hold(const std::string& key, std::int64_t until, std::int64_t now) {
    constexpr std::size_t most_held = 100'000;
    std::lock_guard<std::mutex> lock(held_mutex_);
    if (held_until_.size() >= most_held)
        std::erase_if(held_until_, [&](const auto& entry) { return entry.second <= now; });
    if (held_until_.size() >= most_held) held_until_.clear();
    held_until_[key] = until;
}

Result<std::optional<int>> AttemptCounter::add_within(AttemptLog& log, const std::string& key, std::int64_t now,
                                                      int limit) {
    if (held(key, now)) return std::optional<int>();
    LARK_TRY(const auto counted, count_one_more(log, key, now));
    if (counted.attempts <= limit) return std::optional<int>(counted.attempts);
    hold(key, counted.oldest.value_or(now) + window_ms_, now);
    return std::optional<int>();
}

Result<std::optional<int>> AttemptCounter::claim(AttemptLog& log, const std::string& key, std::int64_t now, int limit) {
    // Not held in memory: a claim refused while others were in flight may find the key within its
    // limit again once they are withdrawn.
    LARK_TRY(const auto counted, count_one_more(log, key, now));
    if (counted.attempts <= limit) return std::optional<int>(counted.attempts);
    // Refused: its row goes again, so that attempts made while the key is at its limit do not
    // keep it there longer.
    LARK_CHECK(withdraw(log, key, now));
    return std::optional<int>();
}

Status AttemptCounter::withdraw(AttemptLog& log, const std::string& key, std::int64_t now) {
    return log.withdraw(kind_, token_hash(key), now);
}

Status AttemptCounter::clear(AttemptLog& log, const std::string& key) {
    {
        std::lock_guard<std::mutex> lock(held_mutex_);
        held_until_.erase(key);
    }
    return log.clear(kind_, token_hash(key));
}

}  // namespace lark::server
