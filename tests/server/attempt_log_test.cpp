// The attempts' writer on its own, on an SQLite file of attempts: what each caller is told when
// many attempts are committed together.
#include "server/attempt_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "server_process.h"

namespace lark::server::testing {
namespace {

constexpr std::int64_t window_ms = 15 * 60 * 1000;

std::unique_ptr<AttemptLog> open_log(const TemporaryFolder& folder) {
    auto connection = Database::open_for_attempts((folder.path() / "sync.sqlite3").string());
    EXPECT_TRUE(connection) << (connection ? "" : connection.error());
    return connection ? std::make_unique<AttemptLog>(std::move(*connection), Engine::sqlite) : nullptr;
}

TEST(AttemptLog, AttemptsCommittedTogetherAreCountedInTurn) {
    TemporaryFolder folder;
    auto log = open_log(folder);
    ASSERT_TRUE(log);
    // Two keys, 32 attempts each, all in flight at once: each attempt's count is what it would
    // have been had they come one at a time, so no two of one key read the same count.
    constexpr int per_key = 32;
    std::latch ready(2 * per_key);
    std::vector<int> counts(2 * per_key, -1);
    std::vector<std::thread> callers;
    for (int i = 0; i < 2 * per_key; ++i)
        callers.emplace_back([&, i] {
            ready.arrive_and_wait();
            const auto counted = log->add("wrong-password", i % 2 ? "key b" : "key a", 1'000'000, window_ms);
            if (counted) counts[static_cast<std::size_t>(i)] = counted->attempts;
        });
    for (auto& caller : callers) caller.join();
    for (int key = 0; key < 2; ++key) {
        std::vector<int> seen;
        for (int i = key; i < 2 * per_key; i += 2) seen.push_back(counts[static_cast<std::size_t>(i)]);
        std::sort(seen.begin(), seen.end());
        for (int n = 0; n < per_key; ++n) EXPECT_EQ(seen[static_cast<std::size_t>(n)], n + 1) << key;
    }
}

TEST(AttemptLog, WithdrawnClearedAndOldAttemptsLeaveTheCount) {
    TemporaryFolder folder;
    auto log = open_log(folder);
    ASSERT_TRUE(log);
    const auto add = [&](const std::string& key, std::int64_t at) {
        const auto counted = log->add("rename", key, at, window_ms);
        return counted ? counted->attempts : -1;
    };
    EXPECT_EQ(add("a", 1'000), 1);
    EXPECT_EQ(add("a", 2'000), 2);
    ASSERT_TRUE(log->withdraw("rename", "a", 2'000));
    EXPECT_EQ(add("a", 3'000), 2);
    // The oldest in the window comes with the count.
    const auto counted = log->add("rename", "a", 4'000, window_ms);
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->oldest, 1'000);
    // Another kind of attempt under the same key is counted apart.
    EXPECT_EQ(log->add("sign-in", "a", 4'000, window_ms)->attempts, 1);
    ASSERT_TRUE(log->clear("rename", "a"));
    EXPECT_EQ(add("a", 5'000), 1);
    // Forgetting goes by the time of the attempt and the kind.
    ASSERT_TRUE(log->forget("rename", 4'999));
    EXPECT_EQ(add("a", 6'000), 2);
    ASSERT_TRUE(log->forget("rename", 5'000));
    EXPECT_EQ(add("a", 7'000), 2);
    EXPECT_EQ(log->add("sign-in", "a", 7'000, window_ms)->attempts, 2);
    // Once stopped, it refuses at once.
    log->stop();
    EXPECT_FALSE(log->add("rename", "a", 6'000, window_ms));
}

// A connection that throws from its next batch of statements, as an engine's answer in an
// unexpected form or memory running out would.
class ThrowingOnce : public DatabaseConnection {
public:
    explicit ThrowingOnce(std::unique_ptr<DatabaseConnection> inner) : inner_(std::move(inner)) {}
    Result<SqlResult> run(std::string_view sql, const std::vector<SqlValue>& values) override {
        return inner_->run(sql, values);
    }
    Result<std::vector<SqlResult>> run_batch(std::span<const SqlStatement> statements) override {
        if (std::exchange(throw_next_, false)) throw std::runtime_error("unexpected answer");
        return inner_->run_batch(statements);
    }
    Status begin() override { return inner_->begin(); }
    Status commit() override { return inner_->commit(); }
    void rollback() override { inner_->rollback(); }

private:
    std::unique_ptr<DatabaseConnection> inner_;
    bool throw_next_ = true;
};

TEST(AttemptLog, ABatchThatThrowsFailsItsOwnAttemptsAndTheWriterGoesOn) {
    TemporaryFolder folder;
    auto connection = Database::open_for_attempts((folder.path() / "sync.sqlite3").string());
    ASSERT_TRUE(connection) << connection.error();
    AttemptLog log(std::make_unique<ThrowingOnce>(std::move(*connection)), Engine::sqlite);
    const auto failed = log.add("sign-in", "a", 1'000, window_ms);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("unexpected answer"), std::string::npos) << failed.error();
    const auto counted = log.add("sign-in", "a", 2'000, window_ms);
    ASSERT_TRUE(counted) << counted.error();
    EXPECT_EQ(counted->attempts, 1);
}

}  // namespace
}  // namespace lark::server::testing
