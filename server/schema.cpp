#include "server/schema.h"

namespace lark::server {

namespace {

// Booleans are 0 or 1 and times milliseconds since 1970 in both engines, so that every
// statement reads the same in both.
constexpr const char* statements[] = {
    "CREATE TABLE IF NOT EXISTS accounts ("
    " user_id TEXT PRIMARY KEY, username TEXT NOT NULL, username_key TEXT NOT NULL UNIQUE,"
    " email TEXT NOT NULL, email_key TEXT NOT NULL, password_hash TEXT NOT NULL,"
    " confirmed INTEGER NOT NULL, created_at BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS accounts_by_email ON accounts (email_key)",
    "CREATE TABLE IF NOT EXISTS profiles ("
    " user_id TEXT PRIMARY KEY, username TEXT NOT NULL, is_admin INTEGER NOT NULL,"
    " disabled INTEGER NOT NULL, created_at BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sessions ("
    " session_id TEXT PRIMARY KEY, user_id TEXT NOT NULL, revoked INTEGER NOT NULL, created_at BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS sessions_by_user ON sessions (user_id)",
    "CREATE TABLE IF NOT EXISTS refresh_tokens ("
    " token_hash TEXT PRIMARY KEY, session_id TEXT NOT NULL, issued_at BIGINT NOT NULL, used_at BIGINT)",
    // The refresh token each refresh token was replaced with (sealed), handed out again to a
    // retry or a second window within the grace, so that one sign-in stays one chain of tokens.
    "CREATE TABLE IF NOT EXISTS refresh_successors (token_hash TEXT PRIMARY KEY, successor TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS email_tokens ("
    " token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, purpose TEXT NOT NULL,"
    " expires_at BIGINT NOT NULL, used_at BIGINT)",
    "CREATE TABLE IF NOT EXISTS ip_entries ("
    " user_id TEXT NOT NULL, address TEXT NOT NULL, label TEXT NOT NULL, updated_at BIGINT NOT NULL,"
    " deleted INTEGER NOT NULL, PRIMARY KEY (user_id, address))",
    "CREATE TABLE IF NOT EXISTS sync_items ("
    " user_id TEXT NOT NULL, kind TEXT NOT NULL, name TEXT NOT NULL, fingerprint TEXT NOT NULL,"
    " body TEXT NOT NULL, updated_at BIGINT NOT NULL, deleted INTEGER NOT NULL,"
    " PRIMARY KEY (user_id, kind, name))",
    "CREATE TABLE IF NOT EXISTS shared_items ("
    " id TEXT PRIMARY KEY, owner_id TEXT NOT NULL, owner_name TEXT NOT NULL, kind TEXT NOT NULL,"
    " name TEXT NOT NULL, body TEXT NOT NULL, updated_at BIGINT NOT NULL, UNIQUE (owner_id, kind, name))",
    "CREATE TABLE IF NOT EXISTS global_filters ("
    " id TEXT PRIMARY KEY, name TEXT NOT NULL, body TEXT NOT NULL, enabled INTEGER NOT NULL,"
    " deleted INTEGER NOT NULL, created_at BIGINT NOT NULL, updated_at BIGINT NOT NULL)",
    // Which account each --admin username was granted to, once: the role stays with that account
    // through renames and never passes to a later account of the same name.
    "CREATE TABLE IF NOT EXISTS admin_grants (username_key TEXT PRIMARY KEY, user_id TEXT NOT NULL)",
    // Which data key seals this database's texts: a check value derived from the key, written in
    // the transaction of the first sealed text. A server with another key refuses to start.
    "CREATE TABLE IF NOT EXISTS data_key_check (id INTEGER PRIMARY KEY, check_value TEXT NOT NULL)",
    // The places (account and a hash of the client address) each account signed in from with its
    // password: wrong passwords from there are counted apart from everyone else's.
    "CREATE TABLE IF NOT EXISTS sign_in_places ("
    " user_id TEXT NOT NULL, place_hash TEXT NOT NULL, signed_in_at BIGINT NOT NULL,"
    " PRIMARY KEY (user_id, place_hash))",
    "CREATE TABLE IF NOT EXISTS global_filter_overrides ("
    " user_id TEXT NOT NULL, filter_id TEXT NOT NULL, enabled INTEGER, PRIMARY KEY (user_id, filter_id))",
};

// Sign-in, wrong-password and reset attempts, one row each, kept for their window only.
constexpr const char* attempt_statements[] = {
    "CREATE TABLE IF NOT EXISTS attempts (kind TEXT NOT NULL, key_hash TEXT NOT NULL, attempted_at BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS attempts_by_key ON attempts (kind, key_hash, attempted_at)",
};

}  // namespace

Status create_attempts_schema(DatabaseConnection& connection) {
    return in_transaction(connection, [&]() -> Status {
        for (const char* statement : attempt_statements) {
            LARK_TRY(auto done, connection.run(statement, {}));
        }
        return {};
    });
}

Status create_schema(DatabaseConnection& connection, Engine engine) {
    return in_transaction(connection, [&]() -> Status {
        // A transaction-scoped lock: a second server starting at the same moment waits here.
        if (engine == Engine::postgres) {
            LARK_TRY(auto locked, connection.run("SELECT pg_advisory_xact_lock(7204311)", {}));
        }
        for (const char* statement : statements) {
            LARK_TRY(auto done, connection.run(statement, {}));
        }
        // SQLite keeps the attempts in a file of their own (create_attempts_schema).
        if (engine == Engine::postgres) {
            for (const char* statement : attempt_statements) {
                LARK_TRY(auto done, connection.run(statement, {}));
            }
        }
        return {};
    });
}

}  // namespace lark::server
