// The PostgreSQL engine: libpq, statements prepared once per connection under generated names,
// every value sent as a bound text parameter.
#include <libpq-fe.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "server/database.h"

namespace lark::server {

namespace {

// "?" placeholders become "$1", "$2", ... (the statements hold no "?" of their own).
std::string numbered_placeholders(std::string_view sql) {
    std::string out;
    int next = 1;
    for (const char c : sql) {
        if (c == '?') out.append("$").append(std::to_string(next++));
        else out.push_back(c);
    }
    return out;
}

struct ResultClear {
    void operator()(PGresult* result) const { PQclear(result); }
};
// A result of libpq, cleared when the holder ends, on every path.
using HeldResult = std::unique_ptr<PGresult, ResultClear>;

std::string primary_message(const PGresult* result, PGconn* connection) {
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (primary) return primary;
    std::string text = PQerrorMessage(connection);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text.empty() ? "the database refused the statement" : text;
}

// The values of one statement as libpq takes them: texts, a null pointer for NULL.
class BoundTexts {
public:
    explicit BoundTexts(const std::vector<SqlValue>& values) : texts_(values.size()), pointers_(values.size()) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (const auto* number = std::get_if<std::int64_t>(&values[i])) {
                texts_[i] = std::to_string(*number);
                pointers_[i] = texts_[i].c_str();
            } else if (const auto* text = std::get_if<std::string>(&values[i])) {
                pointers_[i] = text->c_str();
            }
        }
    }
    int count() const { return static_cast<int>(pointers_.size()); }
    const char* const* pointers() const { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<const char*> pointers_;
};

SqlResult rows_of(PGresult* result) {
    SqlResult out;
    const int rows = PQntuples(result);
    const int columns = PQnfields(result);
    out.rows.reserve(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        SqlRow values_of_row;
        for (int column = 0; column < columns; ++column) {
            if (PQgetisnull(result, row, column)) values_of_row.emplace_back(std::nullopt);
            else
                values_of_row.emplace_back(std::string(PQgetvalue(result, row, column),
                                                       static_cast<std::size_t>(PQgetlength(result, row, column))));
        }
        out.rows.push_back(std::move(values_of_row));
    }
    const char* changed = PQcmdTuples(result);
    out.changed = changed && *changed ? std::stoll(changed) : 0;
    return out;
}

// Statements sent before their answers are read, at most this many at a time: both sides'
// socket buffers stay far from full, so neither side waits on the other.
constexpr std::size_t pipeline_depth = 64;

class PostgresConnection final : public DatabaseConnection {
public:
    explicit PostgresConnection(PGconn* connection) : connection_(connection) {}
    ~PostgresConnection() override { PQfinish(connection_); }

    Result<SqlResult> run(std::string_view sql, const std::vector<SqlValue>& values) override {
        if (begin_pending_) {
            const SqlStatement statement{sql, values};
            LARK_TRY(auto answers, run_batch(std::span(&statement, 1)));
            return std::move(answers.front());
        }
        LARK_CHECK(reconnect_if_lost());
        LARK_TRY(const std::string name, prepare(sql, static_cast<int>(values.size())));
        const BoundTexts bound(values);
        const HeldResult result(
            PQexecPrepared(connection_, name.c_str(), bound.count(), bound.pointers(), nullptr, nullptr, 0));
        const auto status = PQresultStatus(result.get());
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            return fail(primary_message(result.get(), connection_));
        return rows_of(result.get());
    }

    // The statements wait for the database once per pipeline_depth of them, not once each, and a
    // transaction's start goes with the first: under load every wait is a trip through the
    // scheduler.
    Result<std::vector<SqlResult>> run_batch(std::span<const SqlStatement> statements) override {
        if (statements.empty()) return std::vector<SqlResult>{};
        LARK_CHECK(reconnect_if_lost());
        std::vector<std::string> names;
        names.reserve(statements.size());
        for (const auto& statement : statements) {
            LARK_TRY(std::string name, prepare(statement.sql, static_cast<int>(statement.values.size())));
            names.push_back(std::move(name));
        }
        std::vector<SqlResult> answers;
        answers.reserve(statements.size());
        for (std::size_t first = 0; first < statements.size(); first += pipeline_depth) {
            const std::size_t count = std::min(statements.size() - first, pipeline_depth);
            LARK_CHECK(
                run_pipelined(std::span(names).subspan(first, count), statements.subspan(first, count), answers));
        }
        return answers;
    }

    // BEGIN is sent with the transaction's first statement.
    Status begin() override {
        begin_pending_ = true;
        return {};
    }
    Status commit() override {
        if (std::exchange(begin_pending_, false)) return {};
        return plain("COMMIT");
    }
    void rollback() override {
        if (std::exchange(begin_pending_, false)) return;
        (void)plain("ROLLBACK");
    }

private:
    Status reconnect_if_lost() {
        if (PQstatus(connection_) == CONNECTION_OK) return {};
        PQreset(connection_);
        prepared_.clear();
        if (PQstatus(connection_) != CONNECTION_OK) return fail(primary_message(nullptr, connection_));
        return {};
    }

    // Sends every statement (after BEGIN when a transaction's start is pending), then reads every
    // answer up to the sync point, so that the connection leaves pipeline mode with nothing
    // pending whatever failed. Adds what each statement gave to answers.
    Status run_pipelined(std::span<const std::string> names, std::span<const SqlStatement> statements,
                         std::vector<SqlResult>& answers) {
        if (PQenterPipelineMode(connection_) != 1) return fail(primary_message(nullptr, connection_));
        std::optional<std::string> failure;
        const bool with_begin = std::exchange(begin_pending_, false);
        if (with_begin) {
            if (PQsendQueryParams(connection_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) != 1)
                failure = primary_message(nullptr, connection_);
        }
        for (std::size_t i = 0; i < statements.size() && !failure; ++i) {
            const BoundTexts bound(statements[i].values);
            if (PQsendQueryPrepared(connection_, names[i].c_str(), bound.count(), bound.pointers(), nullptr, nullptr,
                                    0) != 1) {
                failure = primary_message(nullptr, connection_);
                break;
            }
        }
        if (PQpipelineSync(connection_) != 1) {
            // Nothing more can be read from a connection that could not send: start it afresh.
            PQreset(connection_);
            prepared_.clear();
            return fail(failure.value_or(primary_message(nullptr, connection_)));
        }
        std::size_t ended = 0;   // statements whose answers were all read, BEGIN included
        bool after_end = false;  // a statement's results end with one null result
        for (;;) {
            const HeldResult result(PQgetResult(connection_));
            if (!result) {
                if (after_end) break;  // two in a row: the connection is gone
                after_end = true;
                ++ended;
                continue;
            }
            after_end = false;
            const auto status = PQresultStatus(result.get());
            if (status == PGRES_PIPELINE_SYNC) break;
            const bool answered = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
            if (!answered && status != PGRES_PIPELINE_ABORTED && !failure)
                failure = primary_message(result.get(), connection_);
            // A statement's own answer; BEGIN's is not kept.
            if (answered && !(with_begin && ended == 0)) answers.push_back(rows_of(result.get()));
        }
        PQexitPipelineMode(connection_);
        if (failure) return fail(*failure);
        return {};
    }

    Result<std::string> prepare(std::string_view sql, int parameters) {
        const std::string key(sql);
        if (auto found = prepared_.find(key); found != prepared_.end()) return found->second;
        const std::string name = std::string("s").append(std::to_string(prepared_.size() + 1));
        const HeldResult result(
            PQprepare(connection_, name.c_str(), numbered_placeholders(sql).c_str(), parameters, nullptr));
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) return fail(primary_message(result.get(), connection_));
        prepared_.emplace(key, name);
        return name;
    }

    Status plain(const char* sql) {
        const HeldResult result(PQexec(connection_, sql));
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) return fail(primary_message(result.get(), connection_));
        return {};
    }

    PGconn* connection_;
    std::map<std::string, std::string> prepared_;
    bool begin_pending_ = false;  // begin() was called; BEGIN goes with the next statement
};

}  // namespace

Result<std::unique_ptr<DatabaseConnection>> open_postgres(const std::string& url) {
    PGconn* connection = PQconnectdb(url.c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        std::string text = primary_message(nullptr, connection);
        PQfinish(connection);
        // The address may hold a password: it is never repeated in the message.
        return fail("The PostgreSQL database could not be opened: " + text);
    }
    (void)HeldResult(PQexec(connection, "SET client_min_messages TO warning"));
    return std::unique_ptr<DatabaseConnection>(std::make_unique<PostgresConnection>(connection));
}

}  // namespace lark::server
