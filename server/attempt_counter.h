#pragma once
// Recent attempts of one kind (sign-ins from an address, wrong passwords of an account, reset
// requests for an address) in a sliding window, kept in the database: every server process on
// one database counts the same attempts. A key is stored only as its hash, so the table names
// no address that has no account.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "server/database.h"

namespace lark::server {

class AttemptCounter {
public:
    AttemptCounter(std::string kind, std::int64_t window_ms) : kind_(std::move(kind)), window_ms_(window_ms) {}

    // Counts one more attempt; gives the count with it (and with those of other processes
    // counted at the same moment). Outside a transaction only: the row must be committed before
    // the count is read.
    Result<int> add(DatabaseConnection& db, const std::string& key, std::int64_t now);
    // Counts one more attempt if that keeps the key within the limit, in one step with the check:
    // requests in flight at the same moment, in any process, cannot pass the limit together.
    // Gives the count with this attempt, or nothing when it was refused (and not counted).
    Result<std::optional<int>> claim(DatabaseConnection& db, Engine engine, const std::string& key, std::int64_t now,
                                     int limit);
    Status clear(DatabaseConnection& db, const std::string& key);

private:
    // Attempts of the key within the window before now.
    Result<int> count(DatabaseConnection& db, const std::string& key, std::int64_t now);
    Status forget_old(DatabaseConnection& db, std::int64_t now);

    std::string kind_;
    std::int64_t window_ms_;
    std::atomic<std::int64_t> last_sweep_{0};
};

}  // namespace lark::server
