#pragma once
// The attempts table's writer: one thread writes every attempt counted (and every one taken back)
// in batches, one transaction each, and reads the counts after the commit. A request still waits
// for its own attempt's commit, so that a count it reads sees every attempt committed before, in
// any process on the database, as a statement of its own would; but a crowd of attempts costs one
// commit per batch instead of one each. Written one by one, a burst of guesses held the request
// workers in turn for the database's writer lock (and its disk flush) while other users' reads
// waited behind them.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"
#include "server/database.h"

namespace lark::server {

// What a count found: the key's attempts within the window, and the oldest of them.
struct AttemptCount {
    int attempts = 0;
    std::optional<std::int64_t> oldest;
};

class AttemptLog {
public:
    // Writes through `connection`, a connection of its own, until stop().
    AttemptLog(std::unique_ptr<DatabaseConnection> connection, Engine engine);
    ~AttemptLog();
    AttemptLog(const AttemptLog&) = delete;
    AttemptLog& operator=(const AttemptLog&) = delete;

    // Records an attempt of `kind` at `now` under the key's hash; once committed, gives the key's
    // attempts after `now - window_ms`: those committed before it and those before it in its
    // batch, with any other process's committed meanwhile.
    Result<AttemptCount> add(const std::string& kind, const std::string& key_hash, std::int64_t now,
                             std::int64_t window_ms);
    // Takes back one attempt of the key made at `now`.
    Status withdraw(const std::string& kind, const std::string& key_hash, std::int64_t now);
    // Forgets every attempt of the key.
    Status clear(const std::string& kind, const std::string& key_hash);
    // Forgets the attempts of `kind` made at or before `until`.
    Status forget(const std::string& kind, std::int64_t until);
    // Ends the writer once what is queued is written; later calls fail.
    void stop();

private:
    enum class Operation { add, withdraw, clear, forget };
    struct Entry {
        Operation operation;
        std::string kind;
        std::string key_hash;
        std::int64_t at = 0;
        std::int64_t window_ms = 0;
        Result<AttemptCount> outcome = AttemptCount{};
        bool done = false;
    };
    Result<AttemptCount> submit(Entry entry);
    void write();
    Status write_batch(std::vector<Entry*>& batch);
    Status write_batch_safely(std::vector<Entry*>& batch);

    std::unique_ptr<DatabaseConnection> connection_;
    Engine engine_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable written_;
    std::deque<Entry*> queue_;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace lark::server
