// The SQLite engine: one file in WAL mode, a connection per lent slot, statements prepared once
// per connection and kept.
//
// SQLite lets one writer in at a time, and a connection that finds the file locked sleeps and
// tries again (1 ms, then longer, up to 100 ms a try) with no word when the lock is freed: a
// burst of small writes from many workers then spent seconds asleep, holding the workers that
// other users' reads wait for. The connections of one database take their turns to write on a
// mutex instead, woken the moment the writer before them is done; the sleeping wait remains only
// against other processes on the same file.
#include <sqlite3.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "server/database.h"

namespace lark::server {

namespace {

class SqliteConnection final : public DatabaseConnection {
public:
    SqliteConnection(sqlite3* handle, std::shared_ptr<std::mutex> writers)
        : handle_(handle), writers_(std::move(writers)), write_turn_(*writers_, std::defer_lock) {}
    ~SqliteConnection() override {
        for (auto& [text, statement] : prepared_) sqlite3_finalize(statement);
        sqlite3_close(handle_);
    }

    Result<SqlResult> run(std::string_view sql, const std::vector<SqlValue>& values) override {
        LARK_TRY(sqlite3_stmt * statement, prepare(sql));
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int index = static_cast<int>(i + 1);
            int bound = SQLITE_OK;
            if (const auto* number = std::get_if<std::int64_t>(&values[i])) {
                bound = sqlite3_bind_int64(statement, index, *number);
            } else if (const auto* text = std::get_if<std::string>(&values[i])) {
                bound =
                    sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            } else {
                bound = sqlite3_bind_null(statement, index);
            }
            if (bound != SQLITE_OK) return fail(sqlite3_errmsg(handle_));
        }
        // A write outside a transaction takes its turn too; inside one the turn is held already.
        std::unique_lock<std::mutex> turn(*writers_, std::defer_lock);
        if (!write_turn_.owns_lock() && !sqlite3_stmt_readonly(statement)) turn.lock();
        SqlResult result;
        for (;;) {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_DONE) break;
            if (step != SQLITE_ROW) {
                std::string text = sqlite3_errmsg(handle_);
                sqlite3_reset(statement);
                return fail(text);
            }
            SqlRow row;
            const int columns = sqlite3_column_count(statement);
            for (int column = 0; column < columns; ++column) {
                if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
                    row.emplace_back(std::nullopt);
                } else {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                    row.emplace_back(
                        std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
                }
            }
            result.rows.push_back(std::move(row));
        }
        result.changed = sqlite3_changes64(handle_);
        sqlite3_reset(statement);
        return result;
    }

    // IMMEDIATE takes the write lock at once, so two writers never deadlock on an upgrade.
    Status begin() override {
        write_turn_.lock();
        auto started = plain("BEGIN IMMEDIATE");
        if (!started) write_turn_.unlock();
        return started;
    }
    Status commit() override {
        auto committed = plain("COMMIT");
        // A failed commit leaves the transaction open until the rollback that follows.
        if (committed && write_turn_.owns_lock()) write_turn_.unlock();
        return committed;
    }
    void rollback() override {
        (void)plain("ROLLBACK");
        if (write_turn_.owns_lock()) write_turn_.unlock();
    }

private:
    Result<sqlite3_stmt*> prepare(std::string_view sql) {
        const std::string key(sql);
        if (auto found = prepared_.find(key); found != prepared_.end()) return found->second;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(handle_, key.c_str(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT,
                               &statement, nullptr) != SQLITE_OK)
            return fail(sqlite3_errmsg(handle_));
        prepared_.emplace(key, statement);
        return statement;
    }

    Status plain(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(handle_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : "the database refused the statement";
            sqlite3_free(message);
            return fail(text);
        }
        return {};
    }

    sqlite3* handle_;
    std::shared_ptr<std::mutex> writers_;      // the turn to write, shared by the database's connections
    std::unique_lock<std::mutex> write_turn_;  // held from begin() to commit() or rollback()
    std::map<std::string, sqlite3_stmt*> prepared_;
};

}  // namespace

Result<std::unique_ptr<DatabaseConnection>> open_sqlite(const std::string& path, std::shared_ptr<std::mutex> writers,
                                                        SqliteFile file) {
    // A derived file that is a link (even to nothing) would put the server's file wherever the
    // link points, outside the data folder: refused, here with its cause and in SQLite's open too.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (file == SqliteFile::derived) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            return fail("The file " + path +
                        " is a symbolic link; the server keeps it only as a file of its own beside its database. "
                        "Remove the link, then start again.");
        flags |= SQLITE_OPEN_NOFOLLOW;
    }
    sqlite3* handle = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (opened != SQLITE_OK) {
        std::string text = handle ? sqlite3_errmsg(handle) : "out of memory";
        sqlite3_close(handle);
        return fail("The database " + path + " could not be opened: " + text);
    }
    // SQLite opens a file it may not write read-only, without a word; every write would then fail.
    if (sqlite3_db_readonly(handle, "main") == 1) {
        sqlite3_close(handle);
        return fail("The database " + path +
                    " can only be read: the server must be able to write it (see its owner and permissions).");
    }
    if (!writers) writers = std::make_shared<std::mutex>();
    auto connection = std::make_unique<SqliteConnection>(handle, std::move(writers));
    sqlite3_busy_timeout(handle, 15000);
    // WAL lets readers go on while one writer writes; FULL keeps every committed write.
    for (const char* setting : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) {
        if (auto done = connection->run(setting, {}); !done)
            return fail("The database " + path + " could not be opened: " + done.error());
    }
    return std::unique_ptr<DatabaseConnection>(std::move(connection));
}

}  // namespace lark::server
