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

bool AttemptCounter::held(const std::string& key, std::int64_t now) {
    std::lock_guard<std::mutex> lock(held_mutex_);
    const auto found = held_until_.find(key);
    if (found == held_until_.end()) return false;
    if (found->second > now) return true;
    held_until_.erase(found);
    return false;
}

Status AttemptCounter::hold(DatabaseConnection& db, const std::string& key, std::int64_t now) {
    LARK_TRY(auto oldest, db.run("SELECT min(attempted_at) FROM attempts WHERE kind = ? AND key_hash = ?"
                                 " AND attempted_at > ?",
                                 {kind_, token_hash(key), now - window_ms_}));
    const std::int64_t until =
        (oldest.rows.empty() || !oldest.rows[0][0] ? now : std::stoll(*oldest.rows[0][0])) + window_ms_;
    constexpr std::size_t most_held = 100'000;
    std::lock_guard<std::mutex> lock(held_mutex_);
    if (held_until_.size() >= most_held)
        std::erase_if(held_until_, [&](const auto& entry) { return entry.second <= now; });
    if (held_until_.size() >= most_held) held_until_.clear();
    held_until_[key] = until;
    return {};
}

Result<std::optional<int>> AttemptCounter::add_within(DatabaseConnection& db, const std::string& key, std::int64_t now,
                                                      int limit) {
    if (held(key, now)) return std::optional<int>();
    LARK_TRY(const int counted, add(db, key, now));
    if (counted <= limit) return std::optional<int>(counted);
    LARK_CHECK(hold(db, key, now));
    return std::optional<int>();
}

Result<std::optional<int>> AttemptCounter::claim(DatabaseConnection& db, Engine engine, const std::string& key,
                                                 std::int64_t now, int limit) {
    // Not held in memory: a claim refused while others were in flight may find the key within its
    // limit again once they are withdrawn.
    LARK_TRY(const int counted, add(db, key, now));
    if (counted <= limit) return std::optional<int>(counted);
    // Refused: its row goes again, so that attempts made while the key is at its limit do not
    // keep it there longer. Rows of one key and time are alike, so any one of them will do; on
    // PostgreSQL the row is locked as it is chosen, so that two refusals withdrawing at once
    // take two rows, not the same one twice.
    LARK_CHECK(withdraw(db, engine, key, now));
    return std::optional<int>();
}

Status AttemptCounter::withdraw(DatabaseConnection& db, Engine engine, const std::string& key, std::int64_t now) {
    const char* withdraw = engine == Engine::postgres
                               ? "DELETE FROM attempts WHERE ctid = (SELECT ctid FROM attempts"
                                 " WHERE kind = ? AND key_hash = ? AND attempted_at = ? LIMIT 1 FOR UPDATE)"
                               : "DELETE FROM attempts WHERE rowid = (SELECT rowid FROM attempts"
                                 " WHERE kind = ? AND key_hash = ? AND attempted_at = ? LIMIT 1)";
    LARK_TRY(auto withdrawn, db.run(withdraw, {kind_, token_hash(key), now}));
    return {};
}

Status AttemptCounter::clear(DatabaseConnection& db, const std::string& key) {
    {
        std::lock_guard<std::mutex> lock(held_mutex_);
        held_until_.erase(key);
    }
    LARK_TRY(auto cleared, db.run("DELETE FROM attempts WHERE kind = ? AND key_hash = ?", {kind_, token_hash(key)}));
    return {};
}

}  // namespace lark::server
