#include "server/attempt_counter.h"

#include "server/secrets.h"

namespace lark::server {

Status AttemptCounter::forget_old(DatabaseConnection& db, std::int64_t now) {
    // Attempts that left the window go, once a window in each process, so the table holds only
    // about the last window's attempts.
    std::int64_t last = last_sweep_.load();
    if (now - last < window_ms_ || !last_sweep_.compare_exchange_strong(last, now)) return {};
    LARK_TRY(auto swept,
             db.run("DELETE FROM attempts WHERE kind = ? AND attempted_at <= ?", {kind_, now - window_ms_}));
    return {};
}

Result<int> AttemptCounter::count(DatabaseConnection& db, const std::string& key, std::int64_t now) {
    LARK_TRY(auto counted, db.run("SELECT count(*) FROM attempts WHERE kind = ? AND key_hash = ? AND attempted_at > ?",
                                  {kind_, token_hash(key), now - window_ms_}));
    return counted.rows.empty() ? 0 : std::stoi(counted.rows[0][0].value_or("0"));
}

Result<int> AttemptCounter::add(DatabaseConnection& db, const std::string& key, std::int64_t now) {
    LARK_CHECK(forget_old(db, now));
    LARK_TRY(auto added, db.run("INSERT INTO attempts (kind, key_hash, attempted_at) VALUES (?, ?, ?)",
                                {kind_, token_hash(key), now}));
    return count(db, key, now);
}

Status AttemptCounter::clear(DatabaseConnection& db, const std::string& key) {
    LARK_TRY(auto cleared, db.run("DELETE FROM attempts WHERE kind = ? AND key_hash = ?", {kind_, token_hash(key)}));
    return {};
}

}  // namespace lark::server
