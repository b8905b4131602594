#include "server/attempt_log.h"

#include <map>
#include <utility>

namespace lark::server {

namespace {

// Enough to take a whole crowd's attempts in one commit; the rest waits for the next.
constexpr std::size_t most_per_batch = 512;

Status without_count(const Result<AttemptCount>& outcome) {
    if (!outcome) return fail(outcome.error());
    return {};
}

}  // namespace

AttemptLog::AttemptLog(std::unique_ptr<DatabaseConnection> connection, Engine engine)
    : connection_(std::move(connection)), engine_(engine) {
    // The attempts' commits do not wait for the disk: they are seen by every connection at once,
    // as any commit is, and a crash of the machine loses at most the last moments' attempts. A
    // flush each, on a busy disk, took tens to hundreds of milliseconds, and every guess in a
    // crowd waited for it. (Should the connection to PostgreSQL be made again, the setting falls
    // back to the server's, which only makes the commits slower.)
    (void)connection_->run(engine_ == Engine::postgres ? "SET synchronous_commit TO off" : "PRAGMA synchronous=NORMAL",
                           {});
    writer_ = std::thread([this] { write(); });
}

AttemptLog::~AttemptLog() { stop(); }

void AttemptLog::stop() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    if (writer_.joinable()) writer_.join();
}

Result<AttemptCount> AttemptLog::add(const std::string& kind, const std::string& key_hash, std::int64_t now,
                                     std::int64_t window_ms) {
    return submit(Entry{Operation::add, kind, key_hash, now, window_ms});
}

Status AttemptLog::withdraw(const std::string& kind, const std::string& key_hash, std::int64_t now) {
    return without_count(submit(Entry{Operation::withdraw, kind, key_hash, now}));
}

Status AttemptLog::clear(const std::string& kind, const std::string& key_hash) {
    return without_count(submit(Entry{Operation::clear, kind, key_hash}));
}

Status AttemptLog::forget(const std::string& kind, std::int64_t until) {
    return without_count(submit(Entry{Operation::forget, kind, {}, until}));
}

Result<AttemptCount> AttemptLog::submit(Entry entry) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (stopping_) return fail("The server is stopping.");
    queue_.push_back(&entry);
    queued_.notify_one();
    written_.wait(hold, [&] { return entry.done; });
    return std::move(entry.outcome);
}

void AttemptLog::write() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        queued_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        const std::size_t taken = std::min(queue_.size(), most_per_batch);
        std::vector<Entry*> batch(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(taken));
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(taken));
        hold.unlock();
        if (const Status written = write_batch_safely(batch); !written)
            for (Entry* entry : batch) entry->outcome = fail(written.error());
        hold.lock();
        for (Entry* entry : batch) entry->done = true;
        written_.notify_all();
    }
}

Status AttemptLog::write_batch_safely(std::vector<Entry*>& batch) {
    // A batch that throws (a count the engine gave in an unexpected form, memory running out)
    // fails its own requests, each answered 500; the writer lives on for the next batch.
    try {
        return write_batch(batch);
    } catch (const std::exception& error) {
        return fail(std::string("The attempts could not be counted: ") + error.what());
    } catch (...) {
        return fail("The attempts could not be counted.");
    }
}

Status AttemptLog::write_batch(std::vector<Entry*>& batch) {
    DatabaseConnection& db = *connection_;
    // Rows of one key and time are alike, so a withdrawal takes any one of them; on PostgreSQL the
    // row is locked as it is chosen, so that two processes withdrawing at once take two rows.
    const char* withdraw = engine_ == Engine::postgres
                               ? "DELETE FROM attempts WHERE ctid = (SELECT ctid FROM attempts"
                                 " WHERE kind = ? AND key_hash = ? AND attempted_at = ? LIMIT 1 FOR UPDATE)"
                               : "DELETE FROM attempts WHERE rowid = (SELECT rowid FROM attempts"
                                 " WHERE kind = ? AND key_hash = ? AND attempted_at = ? LIMIT 1)";
    std::vector<SqlStatement> writes;
    writes.reserve(batch.size());
    for (const Entry* entry : batch) {
        switch (entry->operation) {
            case Operation::add:
                writes.push_back({"INSERT INTO attempts (kind, key_hash, attempted_at) VALUES (?, ?, ?)",
                                  {entry->kind, entry->key_hash, entry->at}});
                break;
            case Operation::withdraw: writes.push_back({withdraw, {entry->kind, entry->key_hash, entry->at}}); break;
            case Operation::clear:
                writes.push_back(
                    {"DELETE FROM attempts WHERE kind = ? AND key_hash = ?", {entry->kind, entry->key_hash}});
                break;
            case Operation::forget:
                writes.push_back(
                    {"DELETE FROM attempts WHERE kind = ? AND attempted_at <= ?", {entry->kind, entry->at}});
                break;
        }
    }
    LARK_CHECK(in_transaction(db, [&]() -> Status {
        LARK_TRY(auto written, db.run_batch(writes));
        return {};
    }));

    // Counted after the commit, outside any transaction, so that each count sees every attempt
    // committed until then in any process: of attempts in flight together, the one counted last
    // sees all the others, and no more than a limit can read a count within it.
    std::vector<SqlStatement> counts;
    std::vector<Entry*> added;
    for (Entry* entry : batch) {
        if (entry->operation != Operation::add) continue;
        added.push_back(entry);
        counts.push_back(
            {"SELECT count(*), min(attempted_at) FROM attempts WHERE kind = ? AND key_hash = ?"
             " AND attempted_at > ?",
             {entry->kind, entry->key_hash, entry->at - entry->window_ms}});
    }
    if (counts.empty()) return {};
    LARK_TRY(const auto counted, db.run_batch(counts));
    // An attempt's count leaves out the attempts of its key that come after it in the batch, as
    // it would have had each been written alone, in turn.
    std::map<std::pair<std::string, std::string>, int> later;
    for (std::size_t i = added.size(); i-- > 0;) {
        Entry& entry = *added[i];
        const auto& rows = counted[i].rows;
        AttemptCount count;
        if (!rows.empty()) {
            count.attempts = std::stoi(rows[0][0].value_or("0"));
            if (rows[0][1]) count.oldest = std::stoll(*rows[0][1]);
        }
        int& after = later[{entry.kind, entry.key_hash}];
        count.attempts -= after;
        ++after;
        entry.outcome = count;
    }
    return {};
}

}  // namespace lark::server
