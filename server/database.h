#pragma once
// The storage behind the server: one small interface, two engines (SQLite for one machine,
// PostgreSQL for several server processes sharing one database). Every statement is a fixed
// text with "?" placeholders; values are always bound, never written into the text.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.h"

namespace lark::server {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;
using SqlRow = std::vector<std::optional<std::string>>;

struct SqlStatement {
    std::string_view sql;
    std::vector<SqlValue> values;
};

struct SqlResult {
    std::vector<SqlRow> rows;
    std::int64_t changed = 0;  // rows inserted, updated or deleted
};

class DatabaseConnection {
public:
    virtual ~DatabaseConnection() = default;
    // Runs one statement. The error is the engine's primary message.
    virtual Result<SqlResult> run(std::string_view sql, const std::vector<SqlValue>& values) = 0;
    // Runs the statements in order, stopping at the first failure, and gives what each gave. An
    // engine may send them all before reading the answers.
    virtual Result<std::vector<SqlResult>> run_batch(std::span<const SqlStatement> statements);
    // Starts a transaction that will write. An engine may send the start with the statements
    // that follow it.
    virtual Status begin() = 0;
    virtual Status commit() = 0;
    virtual void rollback() = 0;
};

enum class Engine { sqlite, postgres };

// A fixed set of connections to one database, lent one at a time.
class Database {
public:
    class Lease {
    public:
        Lease(Database& owner, std::unique_ptr<DatabaseConnection> connection);
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        DatabaseConnection& operator*() { return *connection_; }
        DatabaseConnection* operator->() { return connection_.get(); }

    private:
        Database* owner_;
        std::unique_ptr<DatabaseConnection> connection_;
    };

    // "postgresql://..." or "postgres://..." opens PostgreSQL; anything else is an SQLite file
    // path (an optional "sqlite:" prefix is dropped). Creates the tables when missing.
    static Result<std::unique_ptr<Database>> open(const std::string& url, std::size_t connections);
    // One connection of its own for the attempts' writer: to the same PostgreSQL database, or to
    // the SQLite file of attempts beside the database's file ("<file>-attempts"), whose writes then
    // never wait for the database's writer, nor its writer for them. Creates the table when missing.
    static Result<std::unique_ptr<DatabaseConnection>> open_for_attempts(const std::string& url);

    Engine engine() const { return engine_; }
    Lease lease();

private:
    Database(Engine engine, std::vector<std::unique_ptr<DatabaseConnection>> connections);
    void give_back(std::unique_ptr<DatabaseConnection> connection);

    Engine engine_;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<DatabaseConnection>> idle_;
};

// How an SQLite file is opened: the database the operator named may be reached through a link;
// a file the server derives from it (the attempts beside it) must be a file of its own there.
enum class SqliteFile { named, derived };

// Connections given the same `writers` take turns to write in this process (one is made when
// none is given). A file the server cannot write is refused: every request would fail on it.
Result<std::unique_ptr<DatabaseConnection>> open_sqlite(const std::string& path,
                                                        std::shared_ptr<std::mutex> writers = nullptr,
                                                        SqliteFile file = SqliteFile::named);
Result<std::unique_ptr<DatabaseConnection>> open_postgres(const std::string& url);

// Runs body inside a write transaction: committed when it succeeds, rolled back otherwise. A
// failure of the database itself (to begin or to commit) leaves as `failed(error)`, in the kind
// of error the body returns. A body that throws is rolled back too, so that the connection (and
// the turn to write) is free for the next user when the exception is answered elsewhere.
template <class Body, class Failed>
auto in_transaction(DatabaseConnection& connection, Body&& body, Failed&& failed) -> decltype(body()) {
    if (auto started = connection.begin(); !started) return failed(started.error());
    auto outcome = [&] {
        try {
            return body();
        } catch (...) {
            connection.rollback();
            throw;
        }
    }();
    if (!outcome) {
        connection.rollback();
        return outcome;
    }
    if (auto committed = connection.commit(); !committed) {
        connection.rollback();
        return failed(committed.error());
    }
    return outcome;
}

template <class Body>
auto in_transaction(DatabaseConnection& connection, Body&& body) -> decltype(body()) {
    return in_transaction(connection, std::forward<Body>(body), [](const Error& error) { return fail(error); });
}

}  // namespace lark::server
