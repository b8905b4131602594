#pragma once
// Recent attempts per key (an address, an account) in a sliding window, kept in this process's
// memory. Several server processes on one database each count their own.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace lark::server {

class AttemptCounter {
public:
    explicit AttemptCounter(std::int64_t window_ms) : window_ms_(window_ms) {}

    // Attempts of the key within the window before now.
    int count(const std::string& key, std::int64_t now);
    // Counts one more attempt; gives the count with it.
    int add(const std::string& key, std::int64_t now);
    void clear(const std::string& key);

private:
    void forget_old(std::int64_t now);

    std::int64_t window_ms_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<std::int64_t>> times_;
    std::int64_t last_sweep_ = 0;
};

}  // namespace lark::server
