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
    // The row is committed before the count is read, so of any attempts in flight together the
    // one counted last sees all the others: no more than the limit can read a count within it.
    // Inside a transaction the others would not see the row until the commit, and all could pass.
    LARK_CHECK(forget_old(db, now));
    LARK_TRY(auto added, db.run("INSERT INTO attempts (kind, key_hash, attempted_at) VALUES (?, ?, ?)",
                                {kind_, token_hash(key), now}));
    return count(db, key, now);
}

Result<std::optional<int>> AttemptCounter::claim(DatabaseConnection& db, Engine engine, const std::string& key,
                                                 std::int64_t now, int limit) {
    LARK_TRY(const int counted, add(db, key, now));
    if (counted <= limit) return std::optional<int>(counted);
    // Refused: its row goes again, so that attempts made while the key is at its limit do not
    // keep it there longer. Rows of one key and time are alike, so any one of them will do; on
    // PostgreSQL the row is locked as it is chosen, so that two refusals withdrawing at once
    // take two rows, not the same one twice.
    const char* withdraw = engine == Engine::postgres
                               ? "DELETE FROM attempts WHERE ctid = (SELECT ctid FROM attempts"
                                 " WHERE kind = ? AND key_hash = ? AND attempted_at = ? LIMIT 1 FOR UPDATE)"
                               : "DELETE FROM attempts WHERE rowid = (SELECT rowid FROM attempts"
                                 " WHERE kind = ? AND key_hash = ? AND attempted_at = ? LIMIT 1)";
    LARK_TRY(auto withdrawn, db.run(withdraw, {kind_, token_hash(key), now}));
    return std::optional<int>();
}

Status AttemptCounter::clear(DatabaseConnection& db, const std::string& key) {
    LARK_TRY(auto cleared, db.run("DELETE FROM attempts WHERE kind = ? AND key_hash = ?", {kind_, token_hash(key)}));
    return {};
}

}  // namespace lark::server
