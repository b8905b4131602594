#pragma once
// Recent attempts of one kind (sign-ins from an address, wrong passwords of an account, reset
// requests for an address) in a sliding window, kept in the database: every server process on
// one database counts the same attempts. A key is stored only as its hash, so the table names
// no address that has no account. The rows are written through the server's AttemptLog.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/result.h"
#include "server/attempt_log.h"

namespace lark::server {

class AttemptCounter {
public:
    AttemptCounter(std::string kind, std::int64_t window_ms) : kind_(std::move(kind)), window_ms_(window_ms) {}

    // Counts one more attempt; gives the count with it (and with those of other processes
    // counted at the same moment).
    Result<int> add(AttemptLog& log, const std::string& key, std::int64_t now);
    // Counts one more attempt if that keeps the key within the limit, in one step with the check:
    // requests in flight at the same moment, in any process, cannot pass the limit together.
    // Gives the count with this attempt, or nothing when it was refused (and not counted).
    Result<std::optional<int>> claim(AttemptLog& log, const std::string& key, std::int64_t now, int limit);
    // Counts one more attempt and gives the count, or nothing when it passes the limit (the attempt
    // stays counted).
    Result<std::optional<int>> add_within(AttemptLog& log, const std::string& key, std::int64_t now, int limit);
    // Takes back one attempt counted at `now` (an attempt that could not be served).
    Status withdraw(AttemptLog& log, const std::string& key, std::int64_t now);
    Status clear(AttemptLog& log, const std::string& key);

private:
    Result<AttemptCount> count_one_more(AttemptLog& log, const std::string& key, std::int64_t now);

    // A key found past its limit by add_within is refused from memory until its oldest attempt in
    // the window leaves it, without a statement: a flood from one address costs the database
    // nothing while it lasts. Another process learns it from the database as before.
    bool held(const std::string& key, std::int64_t now);
    void hold(const std::string& key, std::int64_t until, std::int64_t now);

    std::string kind_;
    std::int64_t window_ms_;
    std::atomic<std::int64_t> last_sweep_{0};
    std::mutex held_mutex_;
    std::unordered_map<std::string, std::int64_t> held_until_;
};

}  // namespace lark::server
