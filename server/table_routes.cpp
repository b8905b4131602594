// The six tables, each with exactly the query forms the page sends, and the row rules: every
// row belongs to the account in the access token, which the server fills in itself; only
// administrators change profiles and global filters; a disabled account reads only its own
// profile row.
#include <algorithm>
#include <functional>
#include <map>
#include <span>

#include "common/json.h"
#include "server/query_string.h"
#include "server/route_support.h"
#include "server/sealed_text.h"
#include "server/secrets.h"
#include "server/sync_server.h"
#include "server/time_text.h"

namespace lark::server {

namespace {

constexpr const char* upsert_prefer = "resolution=merge-duplicates,return=minimal";
constexpr const char* minimal_prefer = "return=minimal";
constexpr const char* own_rows_text = "You can only change your own rows.";
constexpr const char* admins_only_text = "Only an administrator can do that.";

// ---- the request as the table routes read it -------------------------------------------

struct TableCall {
    const HttpRequest& http;
    QueryPairs query;
    const Caller& caller;
    DatabaseConnection& db;
    std::int64_t now;
    const ServerLimits& limits;
    Engine engine;
    const std::string& data_key;  // seals the bodies of the synced and shared tables
    // A read of the caller's own rows checks the session with its first page: until then the
    // caller is only what the token's claims say.
    std::optional<AccessClaims> unchecked_session;
};

// Takes a query member away; what remains at the end must be nothing.
std::optional<std::string> take(QueryPairs& query, std::string_view key) {
    for (auto it = query.begin(); it != query.end(); ++it) {
        if (it->first == key) {
            std::string value = std::move(it->second);
            query.erase(it);
            return value;
        }
    }
    return std::nullopt;
}

Outcome<std::string> take_fixed(QueryPairs& query, std::string_view key, std::string_view wanted) {
    auto value = take(query, key);
    if (!value || *value != wanted)
        return refuse(
            400, "This query form is not supported: it needs " + std::string(key) + "=" + std::string(wanted) + ".");
    return *value;
}

Outcome<std::string> take_eq(QueryPairs& query, std::string_view key) {
    auto value = take(query, key);
    if (!value || !value->starts_with("eq."))
        return refuse(400, "This query form is not supported: it needs " + std::string(key) + "=eq.<value>.");
    return value->substr(3);
}

Outcome<std::int64_t> take_limit(QueryPairs& query, std::int64_t most) {
    auto value = take(query, "limit");
    const auto refusal =
        refuse(400, "This query form is not supported: it needs limit between 1 and " + std::to_string(most) + ".");
    if (!value || value->empty() || value->size() > 6 ||
        !std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return refusal;
    const std::int64_t limit = std::stoll(*value);
    if (limit < 1 || limit > most) return refusal;
    return limit;
}

Outcome<bool> nothing_more(const QueryPairs& query) {
    if (!query.empty())
        return refuse(400, "This query form is not supported: " + query.front().first + " is not expected here.");
    return true;
}

// The Prefer header must be one of the given values; "" stands for no header.
Outcome<bool> check_prefer(const HttpRequest& request, std::initializer_list<std::string_view> allowed) {
    const auto* prefer = request.header("prefer");
    const std::string_view value = prefer ? std::string_view(*prefer) : std::string_view();
    if (std::find(allowed.begin(), allowed.end(), value) == allowed.end())
        return refuse(400, "This request does not take the Prefer header " + std::string(value) + ".");
    return true;
}

Outcome<Json> body_json(const HttpRequest& request) {
    auto parsed = parse_json_strict(request.body);
    if (!parsed) return refuse(400, "The request body is not valid JSON.");
    return std::move(*parsed);
}

// The end of every read: the number of rows asked for (1 to `most`), no query member besides,
// and no Prefer header.
Outcome<std::int64_t> read_limit(TableCall& call, std::int64_t most) {
    LARK_TRY(auto limit, take_limit(call.query, most));
    LARK_CHECK(nothing_more(call.query));
    LARK_CHECK(check_prefer(call.http, {""}));
    return limit;
}

// ---- writable columns --------------------------------------------------------------------

enum class FieldKind { text, boolean, optional_boolean };

struct FieldRule {
    std::string_view name;
    FieldKind kind;
    std::size_t max_bytes = 0;
};

using Fields = std::map<std::string, SqlValue, std::less<>>;

// Reads one body object. The column that names the owner (`owner_column`) may be given only
// as the caller's own id; times and ids are the server's to set.
Outcome<Fields> read_fields(const Json& object, std::span<const FieldRule> rules, const Caller& caller,
                            std::string_view owner_column = {}) {
    if (!object.is_object()) return refuse(400, "Each row must be a JSON object.");
    Fields fields;
    for (const auto& [key, value] : object.items()) {
        if (!owner_column.empty() && key == owner_column) {
            if (!value.is_string() || value.get<std::string>() != caller.user_id) return refuse(403, own_rows_text);
            continue;
        }
        const auto rule = std::find_if(rules.begin(), rules.end(), [&](const FieldRule& r) { return r.name == key; });
        if (rule == rules.end()) {
            if (key == "updated_at" || key == "created_at" || key == "id" || key == "user_id" || key == "owner_id")
                return refuse(400, "The server sets " + key + " itself.");
            return refuse(400, "The column " + key + " cannot be written here.");
        }
        switch (rule->kind) {
            case FieldKind::text: {
                if (!value.is_string()) return refuse(400, "The column " + key + " takes a text.");
                const auto& text = value.get_ref<const std::string&>();
                if (text.size() > rule->max_bytes) return refuse(413, "The column " + key + " is too long.");
                if (text.find('\0') != std::string::npos)
                    return refuse(400, "The column " + key + " may not hold NUL characters.");
                fields[key] = text;
                break;
            }
            case FieldKind::boolean:
            case FieldKind::optional_boolean:
                if (value.is_boolean()) fields[key] = std::int64_t{value.get<bool>() ? 1 : 0};
                else if (value.is_null() && rule->kind == FieldKind::optional_boolean) fields[key] = nullptr;
                else return refuse(400, "The column " + key + " takes true or false.");
                break;
        }
    }
    return fields;
}

// A body of one object or a list of them.
Outcome<std::vector<Fields>> read_rows(const Json& body, std::span<const FieldRule> rules, const Caller& caller,
                                       std::string_view owner_column = {}) {
    std::vector<Fields> rows;
    const auto add = [&](const Json& object) -> Outcome<bool> {
        auto fields = read_fields(object, rules, caller, owner_column);
        if (!fields) return std::unexpected(fields.error());
        rows.push_back(std::move(*fields));
        return true;
    };
    if (body.is_array()) {
        if (body.size() > max_rows_per_write) return refuse(413, std::string(too_many_rows_text));
        for (const auto& object : body)
            if (auto added = add(object); !added) return std::unexpected(added.error());
    } else if (auto added = add(body); !added) {
        return std::unexpected(added.error());
    }
    return rows;
}

Outcome<std::string> required_text(const Fields& fields, std::string_view key) {
    const auto found = fields.find(key);
    if (found == fields.end()) return refuse(400, "Each row needs " + std::string(key) + ".");
    return std::get<std::string>(found->second);
}

std::string text_or(const Fields& fields, std::string_view key, std::string fallback) {
    const auto found = fields.find(key);
    return found == fields.end() ? fallback : std::get<std::string>(found->second);
}

std::int64_t flag_or(const Fields& fields, std::string_view key, std::int64_t fallback) {
    const auto found = fields.find(key);
    return found == fields.end() ? fallback : std::get<std::int64_t>(found->second);
}

// The value bound for "SET column = COALESCE(?, column)": NULL keeps the stored value.
SqlValue maybe(const Fields& fields, std::string_view key) {
    const auto found = fields.find(key);
    return found == fields.end() ? SqlValue(nullptr) : found->second;
}

// ---- replies -----------------------------------------------------------------------------

enum class ColumnKind { text, boolean, optional_boolean, time };

struct ColumnOut {
    std::string_view name;
    ColumnKind kind;
};

// A JSON string; bytes that are not UTF-8 become U+FFFD, as in every other reply.
std::string json_string(std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A table's sealed column in its rows as read: which column, and the place each row's seal is
// bound to.
struct SealedColumn {
    std::size_t column;
    std::function<std::string(const SqlRow&)> place;
};

// One row as a JSON object, appended to the reply text: the one writer of a row's JSON. The
// sealed column, when there is one, is opened first.
Status append_row(std::string& out, const SqlRow& row, std::span<const ColumnOut> columns,
                  const SealedColumn* sealed = nullptr, const std::string& key = {}) {
    out += '{';
    for (std::size_t i = 0; i < columns.size(); ++i) {
        std::optional<std::string> opened;
        if (sealed && i == sealed->column && row[i]) {
            LARK_TRY(opened, open_sealed_text(*row[i], key, sealed->place(row)));
        }
        const auto& cell = opened ? opened : row[i];
        if (i > 0) out += ',';
        out += json_string(columns[i].name);
        out += ':';
        switch (columns[i].kind) {
            case ColumnKind::text: out += json_string(cell.value_or("")); break;
            case ColumnKind::boolean: out += cell.value_or("0") == "1" ? "true" : "false"; break;
            case ColumnKind::optional_boolean: out += cell ? (*cell == "1" ? "true" : "false") : "null"; break;
            case ColumnKind::time: out += json_string(iso_time_text(cell ? std::stoll(*cell) : 0)); break;
        }
    }
    out += '}';
    return {};
}

// A reply of every row read, for the tables whose reads are small by their own limits.
HttpResponse rows_reply(const SqlResult& result, std::span<const ColumnOut> columns) {
    std::string out = "[";
    for (const auto& row : result.rows) {
        if (out.size() > 1) out += ',';
        (void)append_row(out, row, columns);  // fails only for a sealed column, and these have none
    }
    out += ']';
    return json_text_reply(200, std::move(out));
}

// Rows read a page at a time (the statement ends in "LIMIT ? OFFSET ?"; a page holds at most
// about a MiB of the table's largest rows) and written straight into the reply text, which stops
// before the row that would take it past the reply limit: one request never holds more than that
// limit and one page of rows.
Outcome<HttpResponse> capped_rows_reply(TableCall& call, std::string_view sql, std::vector<SqlValue> values,
                                        std::span<const ColumnOut> columns, std::int64_t limit, std::int64_t page_rows,
                                        std::optional<SealedColumn> sealed = {}) {
    std::string out = "[";
    std::int64_t written = 0;
    values.push_back(std::int64_t{0});
    values.push_back(std::int64_t{0});
    for (bool first_page = true; written < limit; first_page = false) {
        const std::int64_t wanted = std::min(page_rows, limit - written);
        values[values.size() - 2] = wanted;
        values[values.size() - 1] = written;
        SqlResult page;
        if (call.unchecked_session && first_page) {
            // The session is checked in the same trip as the first page, which is thrown away
            // when the check fails.
            const SqlStatement batch[] = {session_statement(*call.unchecked_session), {sql, values}};
            LARK_TRY(auto answers, outcome_of(call.db.run_batch(batch)));
            LARK_TRY(const auto caller, caller_from_session(*call.unchecked_session, answers[0]));
            if (caller.disabled) return std::unexpected(Refusal{403, account_disabled_text});
            page = std::move(answers[1]);
        } else {
            LARK_TRY(page, outcome_of(call.db.run(sql, values)));
        }
        for (const auto& row : page.rows) {
            std::string object;
            LARK_CHECK(outcome_of(append_row(object, row, columns, sealed ? &*sealed : nullptr, call.data_key)));
            if (written > 0 && out.size() + object.size() + 2 > call.limits.reply_bytes) {
                // Never a silent cut: the answer says it holds only part of the rows asked for, and
                // which (as a reply to a range request would).
                out += ']';
                std::clog << call.http.method << ' ' << call.http.path << ": reply cut at " << written
                          << " rows by the reply limit\n";
                HttpResponse part = json_text_reply(206, std::move(out));
                part.headers.emplace_back("Content-Range", "0-" + std::to_string(written - 1) + "/*");
                return part;
            }
            if (written > 0) out += ',';
            out += object;
            ++written;
        }
        if (static_cast<std::int64_t>(page.rows.size()) < wanted) break;
    }
    out += ']';
    return json_text_reply(200, std::move(out));
}

Refusal not_enabled() { return Refusal{403, account_disabled_text}; }

constexpr const char* too_long_body_text = "The column body is too long.";

// What the account holds in its synced and shared tables: rows, and text bytes.
SqlStatement usage_statement(const TableCall& call) {
    const char* sql = call.engine == Engine::postgres
                          ? "SELECT (SELECT count(*) FROM ip_entries WHERE user_id = ?)"
                            " + (SELECT count(*) FROM sync_items WHERE user_id = ?)"
                            " + (SELECT count(*) FROM shared_items WHERE owner_id = ?),"
                            " (SELECT COALESCE(sum(octet_length(address) + octet_length(label)), 0)"
                            "  FROM ip_entries WHERE user_id = ?)"
                            " + (SELECT COALESCE(sum(octet_length(name) + octet_length(body)), 0)"
                            "  FROM sync_items WHERE user_id = ?)"
                            " + (SELECT COALESCE(sum(octet_length(name) + octet_length(body)), 0)"
                            "  FROM shared_items WHERE owner_id = ?)"
                          : "SELECT (SELECT count(*) FROM ip_entries WHERE user_id = ?)"
                            " + (SELECT count(*) FROM sync_items WHERE user_id = ?)"
                            " + (SELECT count(*) FROM shared_items WHERE owner_id = ?),"
                            " (SELECT COALESCE(sum(length(CAST(address AS BLOB)) + length(CAST(label AS BLOB))), 0)"
                            "  FROM ip_entries WHERE user_id = ?)"
                            " + (SELECT COALESCE(sum(length(CAST(name AS BLOB)) + length(CAST(body AS BLOB))), 0)"
                            "  FROM sync_items WHERE user_id = ?)"
                            " + (SELECT COALESCE(sum(length(CAST(name AS BLOB)) + length(CAST(body AS BLOB))), 0)"
                            "  FROM shared_items WHERE owner_id = ?)";
    const auto& id = call.caller.user_id;
    return SqlStatement{sql, {id, id, id, id, id, id}};
}

// The rows and text bytes the account holds must stay within its quota after a write; checked
// inside the write's transaction, so a refusal undoes it.
Outcome<bool> check_usage(const TableCall& call, const SqlResult& usage) {
    const std::int64_t rows = usage.rows.empty() ? 0 : std::stoll(usage.rows[0][0].value_or("0"));
    const std::int64_t bytes = usage.rows.empty() ? 0 : std::stoll(usage.rows[0][1].value_or("0"));
    if (rows > call.limits.account_rows || bytes > call.limits.account_bytes)
        return refuse(413, std::string(storage_full_text));
    return true;
}

Outcome<bool> within_quota(TableCall& call) {
    const SqlStatement usage = usage_statement(call);
    LARK_TRY(auto counted, outcome_of(call.db.run(usage.sql, usage.values)));
    return check_usage(call, counted);
}

std::size_t sync_body_limit(const ServerLimits& limits, std::string_view kind) {
    return kind == "tunnel" ? limits.tunnel_text_bytes : limits.filter_list_bytes;
}

std::size_t shared_body_limit(const ServerLimits& limits, std::string_view kind) {
    if (kind == "tunnel") return limits.tunnel_text_bytes;
    if (kind == "filter") return limits.shared_filter_bytes;
    return limits.shared_ip_list_bytes;
}

using Reply = Outcome<HttpResponse>;

// The rows of an upsert, sent as the page sends one: the table's conflict columns as the only
// query member, the Prefer header of a merge, and a body of one row or a list of them.
Outcome<std::vector<Fields>> upsert_rows(TableCall& call, std::string_view on_conflict,
                                         std::span<const FieldRule> rules, std::string_view owner_column) {
    LARK_CHECK(take_fixed(call.query, "on_conflict", on_conflict));
    LARK_CHECK(nothing_more(call.query));
    LARK_CHECK(check_prefer(call.http, {upsert_prefer}));
    LARK_TRY(auto body, body_json(call.http));
    return read_rows(body, rules, call.caller, owner_column);
}

// Writes the rows of a table whose bodies are sealed, `write_row` for each, in one transaction
// that records the data key first and checks the account's quota last.
template <class WriteRow>
Reply write_sealed_rows(TableCall& call, const std::vector<Fields>& rows, WriteRow&& write_row) {
    return transact(call.db, [&]() -> Reply {
        LARK_CHECK(outcome_of(record_data_key(call.db, call.data_key)));
        for (const auto& row : rows) LARK_CHECK(write_row(row));
        LARK_CHECK(within_quota(call));
        return empty_reply(201);
    });
}

// Every write sets updated_at to now, or to one past the stored time when the clock has not
// moved on, so that each write changes it (the page's merge relies on that).

// ---- ip_entries ----------------------------------------------------------------------------

constexpr FieldRule ip_entry_fields[] = {
    // The page keeps a label to 500 characters; 2 KiB holds that many in any script.
    {"address", FieldKind::text, 512},
    {"label", FieldKind::text, 2048},
    {"deleted", FieldKind::boolean}};
constexpr ColumnOut ip_entry_columns[] = {{"address", ColumnKind::text},
                                          {"label", ColumnKind::text},
                                          {"updated_at", ColumnKind::time},
                                          {"deleted", ColumnKind::boolean}};

Reply ip_entries(TableCall& call) {
    const auto& method = call.http.method;
    if (method == "GET") {
        LARK_CHECK(take_fixed(call.query, "select", "address,label,updated_at,deleted"));
        LARK_TRY(auto limit, read_limit(call, 10'000));
        return capped_rows_reply(call,
                                 "SELECT address, label, updated_at, deleted FROM ip_entries WHERE user_id = ?"
                                 " ORDER BY address LIMIT ? OFFSET ?",
                                 {call.caller.user_id}, ip_entry_columns, limit, 1000);
    }
    if (method == "POST") {
        LARK_TRY(auto rows, upsert_rows(call, "user_id,address", ip_entry_fields, "user_id"));
        // The writes and the quota's count go to the database together.
        constexpr std::string_view upsert =
            "INSERT INTO ip_entries (user_id, address, label, updated_at, deleted)"
            " VALUES (?, ?, ?, ?, ?) ON CONFLICT (user_id, address) DO UPDATE SET"
            " label = excluded.label, deleted = excluded.deleted,"
            " updated_at = CASE WHEN excluded.updated_at > ip_entries.updated_at"
            " THEN excluded.updated_at ELSE ip_entries.updated_at + 1 END";
        std::vector<SqlStatement> batch;
        batch.reserve(rows.size() + 2);
        // The session is checked in the same trip as the writes, which its failure rolls back.
        if (call.unchecked_session) batch.push_back(session_statement(*call.unchecked_session));
        for (const auto& row : rows) {
            LARK_TRY(auto address, required_text(row, "address"));
            batch.push_back({upsert,
                             {call.caller.user_id, std::move(address), text_or(row, "label", ""), call.now,
                              flag_or(row, "deleted", 0)}});
        }
        batch.push_back(usage_statement(call));
        return transact(call.db, [&]() -> Reply {
            LARK_TRY(const auto answers, outcome_of(call.db.run_batch(batch)));
            if (call.unchecked_session) {
                LARK_TRY(const auto caller, caller_from_session(*call.unchecked_session, answers.front()));
                if (caller.disabled) return std::unexpected(not_enabled());
            }
            LARK_CHECK(check_usage(call, answers.back()));
            return empty_reply(201);
        });
    }
    if (method == "PATCH") {
        LARK_TRY(auto address, take_eq(call.query, "address"));
        LARK_CHECK(nothing_more(call.query));
        LARK_CHECK(check_prefer(call.http, {minimal_prefer, ""}));
        LARK_TRY(auto body, body_json(call.http));
        LARK_TRY(auto fields, read_fields(body, ip_entry_fields, call.caller, "user_id"));
        if (fields.contains("address") || fields.empty()) return refuse(400, "Send deleted or label to change.");
        return transact(call.db, [&]() -> Reply {
            LARK_TRY(auto changed,
                     outcome_of(
                         call.db.run("UPDATE ip_entries SET deleted = COALESCE(?, deleted), label = COALESCE(?, label),"
                                     " updated_at = CASE WHEN ? > updated_at THEN ? ELSE updated_at + 1 END"
                                     " WHERE user_id = ? AND address = ?",
                                     {maybe(fields, "deleted"), maybe(fields, "label"), call.now, call.now,
                                      call.caller.user_id, address})));
            LARK_CHECK(within_quota(call));
            return empty_reply(204);
        });
    }
    return refuse(405, "The table ip_entries does not take " + method + ".");
}

// ---- sync_items ----------------------------------------------------------------------------

constexpr FieldRule sync_item_fields[] = {{"kind", FieldKind::text, 16},
                                          {"name", FieldKind::text, 512},
                                          {"fingerprint", FieldKind::text, 128},
                                          {"body", FieldKind::text, 8 * 1024 * 1024},
                                          {"deleted", FieldKind::boolean}};
constexpr ColumnOut sync_item_columns[] = {{"name", ColumnKind::text},
                                           {"fingerprint", ColumnKind::text},
                                           {"body", ColumnKind::text},
                                           {"updated_at", ColumnKind::time},
                                           {"deleted", ColumnKind::boolean}};

Outcome<std::string> checked_sync_kind(std::string kind) {
    if (kind != "filters" && kind != "tunnel") return refuse(400, "The kind must be filters or tunnel.");
    return kind;
}

Outcome<std::string> checked_shared_kind(std::string kind) {
    if (kind != "tunnel" && kind != "filter" && kind != "ip")
        return refuse(400, "The kind must be tunnel, filter or ip.");
    return kind;
}

// The tables of named bodies (sync_items, shared_items): the kinds each takes, and the longest
// body of each kind.
struct BodyKinds {
    Outcome<std::string> (*checked_kind)(std::string);
    std::size_t (*body_limit)(const ServerLimits&, std::string_view);
};

constexpr BodyKinds sync_kinds{checked_sync_kind, sync_body_limit};
constexpr BodyKinds shared_kinds{checked_shared_kind, shared_body_limit};

Outcome<bool> check_body_size(const TableCall& call, const Fields& fields, const BodyKinds& kinds,
                              std::string_view kind) {
    if (text_or(fields, "body", "").size() > kinds.body_limit(call.limits, kind))
        return refuse(413, too_long_body_text);
    return true;
}

struct KindAndName {
    std::string kind;
    std::string name;
};

// A written row's kind, one its table takes, and name, with its body within the kind's limit.
Outcome<KindAndName> kind_and_name(const TableCall& call, const Fields& row, const BodyKinds& kinds) {
    LARK_TRY(auto kind_text, required_text(row, "kind"));
    LARK_TRY(auto kind, kinds.checked_kind(kind_text));
    LARK_TRY(auto name, required_text(row, "name"));
    LARK_CHECK(check_body_size(call, row, kinds, kind));
    return KindAndName{std::move(kind), std::move(name)};
}

Reply sync_items(TableCall& call) {
    const auto& method = call.http.method;
    if (method == "GET") {
        LARK_TRY(auto kind_text, take_eq(call.query, "kind"));
        LARK_TRY(auto kind, checked_sync_kind(kind_text));
        LARK_CHECK(take_fixed(call.query, "select", "name,fingerprint,body,updated_at,deleted"));
        LARK_TRY(auto limit, read_limit(call, 1000));
        return capped_rows_reply(
            call,
            "SELECT name, fingerprint, body, updated_at, deleted FROM sync_items"
            " WHERE user_id = ? AND kind = ? ORDER BY name LIMIT ? OFFSET ?",
            {call.caller.user_id, kind}, sync_item_columns, limit, kind == "tunnel" ? 64 : 4,
            SealedColumn{2, [&](const SqlRow& row) {
                             return seal_place("sync_items", {call.caller.user_id, kind, row[0].value_or("")});
                         }});
    }
    if (method == "POST") {
        LARK_TRY(auto rows, upsert_rows(call, "user_id,kind,name", sync_item_fields, "user_id"));
        return write_sealed_rows(call, rows, [&](const Fields& row) -> Outcome<bool> {
            LARK_TRY(auto named, kind_and_name(call, row, sync_kinds));
            LARK_CHECK(outcome_of(
                call.db.run("INSERT INTO sync_items (user_id, kind, name, fingerprint, body, updated_at, deleted)"
                            " VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (user_id, kind, name) DO UPDATE SET"
                            " fingerprint = excluded.fingerprint, body = excluded.body, deleted = excluded.deleted,"
                            " updated_at = CASE WHEN excluded.updated_at > sync_items.updated_at"
                            " THEN excluded.updated_at ELSE sync_items.updated_at + 1 END",
                            {call.caller.user_id, named.kind, named.name, text_or(row, "fingerprint", ""),
                             seal_text(text_or(row, "body", ""), call.data_key,
                                       seal_place("sync_items", {call.caller.user_id, named.kind, named.name})),
                             call.now, flag_or(row, "deleted", 0)})));
            return true;
        });
    }
    if (method == "PATCH") {
        LARK_TRY(auto kind_text, take_eq(call.query, "kind"));
        LARK_TRY(auto kind, checked_sync_kind(kind_text));
        LARK_TRY(auto name, take_eq(call.query, "name"));
        LARK_CHECK(nothing_more(call.query));
        LARK_CHECK(check_prefer(call.http, {minimal_prefer, ""}));
        LARK_TRY(auto body, body_json(call.http));
        LARK_TRY(auto fields, read_fields(body, sync_item_fields, call.caller, "user_id"));
        if (fields.contains("kind") || fields.contains("name") || fields.empty())
            return refuse(400, "Send deleted, body or fingerprint to change.");
        LARK_CHECK(check_body_size(call, fields, sync_kinds, kind));
        const SqlValue sealed_body =
            fields.contains("body") ? SqlValue(seal_text(text_or(fields, "body", ""), call.data_key,
                                                         seal_place("sync_items", {call.caller.user_id, kind, name})))
                                    : SqlValue(nullptr);
        return transact(call.db, [&]() -> Reply {
            if (fields.contains("body")) LARK_CHECK(outcome_of(record_data_key(call.db, call.data_key)));
            LARK_TRY(auto changed, outcome_of(call.db.run(
                                       "UPDATE sync_items SET deleted = COALESCE(?, deleted), body = COALESCE(?, body),"
                                       " fingerprint = COALESCE(?, fingerprint),"
                                       " updated_at = CASE WHEN ? > updated_at THEN ? ELSE updated_at + 1 END"
                                       " WHERE user_id = ? AND kind = ? AND name = ?",
                                       {maybe(fields, "deleted"), sealed_body, maybe(fields, "fingerprint"), call.now,
                                        call.now, call.caller.user_id, kind, name})));
            LARK_CHECK(within_quota(call));
            return empty_reply(204);
        });
    }
    return refuse(405, "The table sync_items does not take " + method + ".");
}

// ---- shared_items --------------------------------------------------------------------------

constexpr FieldRule shared_item_fields[] = {{"kind", FieldKind::text, 16},
                                            {"name", FieldKind::text, 512},
                                            {"body", FieldKind::text, 8 * 1024 * 1024},
                                            {"owner_name", FieldKind::text, 64}};
constexpr ColumnOut shared_item_columns[] = {{"id", ColumnKind::text},         {"owner_id", ColumnKind::text},
                                             {"owner_name", ColumnKind::text}, {"kind", ColumnKind::text},
                                             {"name", ColumnKind::text},       {"body", ColumnKind::text},
                                             {"updated_at", ColumnKind::time}};

Reply shared_items(TableCall& call) {
    const auto& method = call.http.method;
    if (method == "GET") {
        LARK_CHECK(take_fixed(call.query, "select", "id,owner_id,owner_name,kind,name,body,updated_at"));
        LARK_CHECK(take_fixed(call.query, "order", "updated_at.desc"));
        LARK_TRY(auto limit, read_limit(call, 500));
        return capped_rows_reply(
            call,
            "SELECT id, owner_id, owner_name, kind, name, body, updated_at FROM shared_items"
            " ORDER BY updated_at DESC, id LIMIT ? OFFSET ?",
            {}, shared_item_columns, limit, 8,
            SealedColumn{
                5, [](const SqlRow& row) {
                    return seal_place("shared_items", {row[1].value_or(""), row[3].value_or(""), row[4].value_or("")});
                }});
    }
    if (method == "POST") {
        LARK_TRY(auto rows, upsert_rows(call, "owner_id,kind,name", shared_item_fields, "owner_id"));
        return write_sealed_rows(call, rows, [&](const Fields& row) -> Outcome<bool> {
            LARK_TRY(auto named, kind_and_name(call, row, shared_kinds));
            // The sharer's name is the account's own, whatever the body says.
            LARK_CHECK(outcome_of(
                call.db.run("INSERT INTO shared_items (id, owner_id, owner_name, kind, name, body, updated_at)"
                            " VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (owner_id, kind, name) DO UPDATE SET"
                            " owner_name = excluded.owner_name, body = excluded.body,"
                            " updated_at = CASE WHEN excluded.updated_at > shared_items.updated_at"
                            " THEN excluded.updated_at ELSE shared_items.updated_at + 1 END",
                            {random_uuid(), call.caller.user_id, call.caller.username, named.kind, named.name,
                             seal_text(text_or(row, "body", ""), call.data_key,
                                       seal_place("shared_items", {call.caller.user_id, named.kind, named.name})),
                             call.now})));
            return true;
        });
    }
    if (method == "DELETE") {
        LARK_CHECK(check_prefer(call.http, {""}));
        if (auto id = take(call.query, "id")) {
            if (!id->starts_with("eq."))
                return refuse(400, "This query form is not supported: it needs id=eq.<value>.");
            LARK_CHECK(nothing_more(call.query));
            const std::string row_id = id->substr(3);
            if (!call.caller.is_admin) {
                LARK_TRY(auto owner,
                         outcome_of(call.db.run("SELECT owner_id FROM shared_items WHERE id = ?", {row_id})));
                if (!owner.rows.empty() && owner.rows[0][0] != call.caller.user_id) return refuse(403, own_rows_text);
            }
            LARK_TRY(auto removed, outcome_of(call.db.run("DELETE FROM shared_items WHERE id = ?", {row_id})));
            return empty_reply(204);
        }
        LARK_TRY(auto owner, take_eq(call.query, "owner_id"));
        LARK_TRY(auto kind, take_eq(call.query, "kind"));
        LARK_TRY(auto name, take_eq(call.query, "name"));
        LARK_CHECK(nothing_more(call.query));
        if (owner != call.caller.user_id && !call.caller.is_admin) return refuse(403, own_rows_text);
        LARK_TRY(auto removed,
                 outcome_of(call.db.run("DELETE FROM shared_items WHERE owner_id = ? AND kind = ? AND name = ?",
                                        {owner, kind, name})));
        return empty_reply(204);
    }
    return refuse(405, "The table shared_items does not take " + method + ".");
}

// ---- profiles ------------------------------------------------------------------------------

constexpr FieldRule profile_fields[] = {{"is_admin", FieldKind::boolean}, {"disabled", FieldKind::boolean}};

Reply profiles(TableCall& call) {
    const auto& method = call.http.method;
    if (method == "GET") {
        const std::string select = take(call.query, "select").value_or("");
        const bool whole = select == "user_id,username,is_admin,disabled,created_at";
        if (!whole && select != "is_admin" && select != "disabled")
            return refuse(400, "This query form is not supported: select " + select + " is not offered.");
        if (whole) {
            LARK_CHECK(take_fixed(call.query, "order", "created_at.asc"));
        }
        // A flag read may name the account whose row it wants, as the page does with its own id.
        SqlValue named = nullptr;
        if (!whole) {
            if (auto given = take(call.query, "user_id")) {
                if (!given->starts_with("eq."))
                    return refuse(400, "This query form is not supported: it needs user_id=eq.<value>.");
                named = given->substr(3);
            }
        }
        LARK_TRY(auto limit, read_limit(call, 1000));
        // Administrators read every profile, everyone else (and a disabled administrator) only
        // their own. Without an order the caller's own row comes first, so a single-row read of a
        // flag always reads the caller's.
        const std::int64_t everyone = call.caller.is_admin && !call.caller.disabled ? 1 : 0;
        const auto& caller_id = call.caller.user_id;
        LARK_TRY(
            auto rows,
            outcome_of(
                whole ? call.db.run("SELECT user_id, username, is_admin, disabled, created_at FROM profiles"
                                    " WHERE (? = 1 OR user_id = ?) ORDER BY created_at, user_id LIMIT ?",
                                    {everyone, caller_id, limit})
                      : call.db.run("SELECT user_id, username, is_admin, disabled, created_at FROM profiles"
                                    " WHERE (? = 1 OR user_id = ?) AND user_id = COALESCE(?, user_id)"
                                    " ORDER BY CASE WHEN user_id = ? THEN 0 ELSE 1 END, created_at, user_id LIMIT ?",
                                    {everyone, caller_id, named, caller_id, limit})));
        if (whole) {
            constexpr ColumnOut columns[] = {{"user_id", ColumnKind::text},
                                             {"username", ColumnKind::text},
                                             {"is_admin", ColumnKind::boolean},
                                             {"disabled", ColumnKind::boolean},
                                             {"created_at", ColumnKind::time}};
            return rows_reply(rows, columns);
        }
        // The one flag asked for, from its column of the whole row.
        const std::size_t flag = select == "is_admin" ? 2 : 3;
        for (auto& row : rows.rows) row = SqlRow{std::move(row[flag])};
        const ColumnOut flag_column[] = {{select, ColumnKind::boolean}};
        return rows_reply(rows, flag_column);
    }
    if (call.caller.disabled) return std::unexpected(not_enabled());
    if (method == "PATCH") {
        LARK_TRY(auto user_id, take_eq(call.query, "user_id"));
        LARK_CHECK(nothing_more(call.query));
        LARK_CHECK(check_prefer(call.http, {minimal_prefer, ""}));
        if (!call.caller.is_admin) return refuse(403, admins_only_text);
        LARK_TRY(auto body, body_json(call.http));
        LARK_TRY(auto fields, read_fields(body, profile_fields, call.caller));
        if (fields.empty()) return refuse(400, "Send is_admin or disabled to change.");
        // An administrator who disabled their own account could lock every administrator out.
        if (user_id == call.caller.user_id && maybe(fields, "disabled") == SqlValue(std::int64_t{1}))
            return refuse(403, "You cannot disable your own account.");
        LARK_TRY(auto changed,
                 outcome_of(call.db.run("UPDATE profiles SET is_admin = COALESCE(?, is_admin),"
                                        " disabled = COALESCE(?, disabled) WHERE user_id = ?",
                                        {maybe(fields, "is_admin"), maybe(fields, "disabled"), user_id})));
        return empty_reply(204);
    }
    return refuse(405, "The table profiles does not take " + method + ".");
}

// ---- global_filters ------------------------------------------------------------------------

constexpr FieldRule global_filter_fields[] = {{"name", FieldKind::text, 512},
                                              {"body", FieldKind::text, 256 * 1024},
                                              {"enabled", FieldKind::boolean},
                                              {"deleted", FieldKind::boolean}};
constexpr ColumnOut global_filter_columns[] = {
    {"id", ColumnKind::text}, {"name", ColumnKind::text}, {"body", ColumnKind::text}, {"enabled", ColumnKind::boolean}};

Reply global_filters(TableCall& call) {
    const auto& method = call.http.method;
    if (method == "GET") {
        LARK_CHECK(take_fixed(call.query, "deleted", "eq.false"));
        LARK_CHECK(take_fixed(call.query, "select", "id,name,body,enabled"));
        LARK_CHECK(take_fixed(call.query, "order", "created_at.asc"));
        LARK_TRY(auto limit, read_limit(call, 200));
        LARK_TRY(auto rows,
                 outcome_of(call.db.run("SELECT id, name, body, enabled FROM global_filters WHERE deleted = 0"
                                        " ORDER BY created_at, id LIMIT ?",
                                        {limit})));
        return rows_reply(rows, global_filter_columns);
    }
    if (method != "POST" && method != "PATCH")
        return refuse(405, "The table global_filters does not take " + method + ".");
    std::optional<std::string> id;
    if (method == "PATCH") {
        LARK_TRY(auto given, take_eq(call.query, "id"));
        id = given;
    }
    LARK_CHECK(nothing_more(call.query));
    LARK_CHECK(check_prefer(call.http, {minimal_prefer, ""}));
    if (!call.caller.is_admin) return refuse(403, admins_only_text);
    LARK_TRY(auto body, body_json(call.http));
    LARK_TRY(auto fields, read_fields(body, global_filter_fields, call.caller));
    if (!id) {
        LARK_TRY(auto name, required_text(fields, "name"));
        LARK_TRY(auto inserted,
                 outcome_of(
                     call.db.run("INSERT INTO global_filters (id, name, body, enabled, deleted, created_at, updated_at)"
                                 " VALUES (?, ?, ?, ?, ?, ?, ?)",
                                 {random_uuid(), name, text_or(fields, "body", ""), flag_or(fields, "enabled", 0),
                                  flag_or(fields, "deleted", 0), call.now, call.now})));
        return empty_reply(201);
    }
    if (fields.empty()) return refuse(400, "Send name, body, enabled or deleted to change.");
    LARK_TRY(auto changed,
             outcome_of(call.db.run("UPDATE global_filters SET name = COALESCE(?, name), body = COALESCE(?, body),"
                                    " enabled = COALESCE(?, enabled), deleted = COALESCE(?, deleted), updated_at = ?"
                                    " WHERE id = ?",
                                    {maybe(fields, "name"), maybe(fields, "body"), maybe(fields, "enabled"),
                                     maybe(fields, "deleted"), call.now, *id})));
    return empty_reply(204);
}

// ---- global_filter_overrides -----------------------------------------------------------------

constexpr FieldRule override_fields[] = {{"filter_id", FieldKind::text, 64}, {"enabled", FieldKind::optional_boolean}};

Reply global_filter_overrides(TableCall& call) {
    const auto& method = call.http.method;
    if (method == "GET") {
        LARK_CHECK(take_fixed(call.query, "select", "filter_id,enabled"));
        LARK_TRY(auto limit, read_limit(call, 1000));
        LARK_TRY(auto rows,
                 outcome_of(call.db.run("SELECT filter_id, enabled FROM global_filter_overrides WHERE user_id = ?"
                                        " ORDER BY filter_id LIMIT ?",
                                        {call.caller.user_id, limit})));
        constexpr ColumnOut columns[] = {{"filter_id", ColumnKind::text}, {"enabled", ColumnKind::optional_boolean}};
        return rows_reply(rows, columns);
    }
    if (method == "POST") {
        LARK_TRY(auto rows, upsert_rows(call, "user_id,filter_id", override_fields, "user_id"));
        return transact(call.db, [&]() -> Reply {
            for (const auto& row : rows) {
                LARK_TRY(auto filter_id, required_text(row, "filter_id"));
                LARK_TRY(auto written,
                         outcome_of(call.db.run(
                             "INSERT INTO global_filter_overrides (user_id, filter_id, enabled) VALUES (?, ?, ?)"
                             " ON CONFLICT (user_id, filter_id) DO UPDATE SET enabled = excluded.enabled",
                             {call.caller.user_id, filter_id, maybe(row, "enabled")})));
            }
            return empty_reply(201);
        });
    }
    return refuse(405, "The table global_filter_overrides does not take " + method + ".");
}

using TableHandler = Reply (*)(TableCall&);

constexpr std::pair<std::string_view, TableHandler> table_handlers[] = {
    {"ip_entries", ip_entries},         {"sync_items", sync_items},
    {"shared_items", shared_items},     {"profiles", profiles},
    {"global_filters", global_filters}, {"global_filter_overrides", global_filter_overrides},
};

}  // namespace

HttpResponse table_route(ServerContext& context, const HttpRequest& request, std::string_view table) {
    const auto handler = std::find_if(std::begin(table_handlers), std::end(table_handlers),
                                      [&](const auto& entry) { return entry.first == table; });
    if (handler == std::end(table_handlers)) return message_reply(404, "There is no table " + std::string(table) + ".");
    const auto* authorization = request.header("authorization");
    if (!authorization || !authorization->starts_with("Bearer ")) return message_reply(401, "Sign in first.");
    const std::string_view token = std::string_view(*authorization).substr(7);
    if (constant_time_equal(token, context.options.publishable_key)) return message_reply(401, "Sign in first.");
    auto query = parse_query(request.query);
    if (!query) return message_reply(400, query.error());

    auto lease = context.database->lease();
    // The requests of an automatic sync run (its reads and the push of IP Storage entries)
    // check the session along with their rows.
    const bool check_with_rows = (request.method == "GET" && (table == "ip_entries" || table == "sync_items")) ||
                                 (request.method == "POST" && table == "ip_entries");
    std::optional<AccessClaims> unchecked_session;
    std::expected<Caller, Refusal> caller;
    if (check_with_rows) {
        auto claims = claims_from_token(context.secret, token, now_ms());
        if (!claims) return message_reply(claims.error().status, claims.error().text);
        caller = Caller{claims->user_id, claims->session_id, {}, false, false};
        unchecked_session = std::move(*claims);
    } else {
        caller = caller_from_token(*lease, context.secret, token, now_ms());
    }
    if (!caller) return message_reply(caller.error().status, caller.error().text);
    // A disabled account may only read its own profile row.
    if (caller->disabled && !(table == "profiles" && request.method == "GET"))
        return message_reply(403, account_disabled_text);
    TableCall call{request,
                   std::move(*query),
                   *caller,
                   *lease,
                   now_ms(),
                   context.options.limits,
                   context.database->engine(),
                   context.data_key,
                   std::move(unchecked_session)};
    auto reply = handler->second(call);
    if (!reply) return message_reply(reply.error().status, reply.error().text);
    return std::move(*reply);
}

}  // namespace lark::server
