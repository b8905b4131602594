#include "server/database.h"

#include "server/schema.h"

namespace lark::server {

Result<std::vector<SqlResult>> DatabaseConnection::run_batch(std::span<const SqlStatement> statements) {
    std::vector<SqlResult> answers;
    answers.reserve(statements.size());
    for (const auto& statement : statements) {
        LARK_TRY(auto answer, run(statement.sql, statement.values));
        answers.push_back(std::move(answer));
    }
    return answers;
}

Database::Lease::Lease(Database& owner, std::unique_ptr<DatabaseConnection> connection)
    : owner_(&owner), connection_(std::move(connection)) {}

Database::Lease::~Lease() {
    if (connection_) owner_->give_back(std::move(connection_));
}

Database::Database(Engine engine, std::vector<std::unique_ptr<DatabaseConnection>> connections)
    : engine_(engine), idle_(std::move(connections)) {}

Database::Lease Database::lease() {
    std::unique_lock<std::mutex> hold(mutex_);
    returned_.wait(hold, [this] { return !idle_.empty(); });
    auto connection = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(connection));
}

void Database::give_back(std::unique_ptr<DatabaseConnection> connection) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        idle_.push_back(std::move(connection));
    }
    returned_.notify_one();
}

namespace {

bool names_postgres(const std::string& url) {
    return url.starts_with("postgresql://") || url.starts_with("postgres://");
}

std::string sqlite_path(const std::string& url) { return url.starts_with("sqlite:") ? url.substr(7) : url; }

}  // namespace

Result<std::unique_ptr<DatabaseConnection>> Database::open_for_attempts(const std::string& url) {
    if (names_postgres(url)) return open_postgres(url);
    LARK_TRY(auto connection, open_sqlite(sqlite_path(url) + "-attempts", nullptr, SqliteFile::derived));
    LARK_CHECK(create_attempts_schema(*connection));
    return connection;
}

Result<std::unique_ptr<Database>> Database::open(const std::string& url, std::size_t connections) {
    const bool postgres = names_postgres(url);
    const std::string path = sqlite_path(url);
    std::vector<std::unique_ptr<DatabaseConnection>> opened;
    const auto writers = std::make_shared<std::mutex>();
    for (std::size_t i = 0; i < std::max<std::size_t>(connections, 1); ++i) {
        auto connection = postgres ? open_postgres(url) : open_sqlite(path, writers);
        if (!connection) return fail(connection.error());
        if (i == 0) LARK_CHECK(create_schema(**connection, postgres ? Engine::postgres : Engine::sqlite));
        opened.push_back(std::move(*connection));
    }
    return std::unique_ptr<Database>(new Database(postgres ? Engine::postgres : Engine::sqlite, std::move(opened)));
}

}  // namespace lark::server
