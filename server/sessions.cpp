#include "server/sessions.h"

#include <iostream>

#include "server/replies.h"
#include "server/secrets.h"

namespace lark::server {

Result<IssuedTokens> continue_session(DatabaseConnection& db, const std::string& secret, const std::string& user_id,
                                      const std::string& session_id, std::int64_t now) {
    IssuedTokens tokens;
    tokens.refresh_token = random_token(32);
    LARK_TRY(auto stored, db.run("INSERT INTO refresh_tokens (token_hash, session_id, issued_at, used_at)"
                                 " VALUES (?, ?, ?, NULL)",
                                 {token_hash(tokens.refresh_token), session_id, now}));
    const std::int64_t issued = now / 1000;
    tokens.expires_at = issued + access_token_seconds;
    tokens.access_token = sign_access_token({user_id, session_id, issued, tokens.expires_at}, secret);
    return tokens;
}

Result<IssuedTokens> start_session(DatabaseConnection& db, const std::string& secret, const std::string& user_id,
                                   std::int64_t now) {
    const std::string session_id = random_uuid();
    LARK_TRY(auto stored, db.run("INSERT INTO sessions (session_id, user_id, revoked, created_at) VALUES (?, ?, 0, ?)",
                                 {session_id, user_id, now}));
    return continue_session(db, secret, user_id, session_id, now);
}

Json auth_reply_body(const IssuedTokens& tokens, const std::string& user_id, const std::string& email,
                     const std::string& username) {
    Json body = Json::object();
    body["access_token"] = tokens.access_token;
    body["token_type"] = "bearer";
    body["expires_in"] = access_token_seconds;
    body["expires_at"] = tokens.expires_at;
    body["refresh_token"] = tokens.refresh_token;
    body["user"] = Json::object();
    body["user"]["id"] = user_id;
    body["user"]["email"] = email;
    body["username"] = username;
    return body;
}

std::expected<AccessClaims, Refusal> claims_from_token(const std::string& secret, std::string_view token,
                                                       std::int64_t now, bool allow_expired) {
    auto claims = read_access_token(token, secret);
    if (!claims) return std::unexpected(Refusal{401, session_invalid_text});
    if (!allow_expired && claims->expires_at * 1000 <= now) return std::unexpected(Refusal{401, session_expired_text});
    return std::move(*claims);
}

SqlStatement session_statement(const AccessClaims& claims) {
    return SqlStatement{
        "SELECT p.username, p.is_admin, p.disabled, s.revoked FROM sessions s"
        " JOIN profiles p ON p.user_id = s.user_id WHERE s.session_id = ? AND s.user_id = ?",
        {claims.session_id, claims.user_id}};
}

std::expected<Caller, Refusal> caller_from_session(const AccessClaims& claims, const SqlResult& session) {
    if (session.rows.empty() || session.rows[0][3].value_or("1") != "0")
        return std::unexpected(Refusal{401, session_ended_text});
    const auto& row = session.rows[0];
    Caller caller;
    caller.user_id = claims.user_id;
    caller.session_id = claims.session_id;
    caller.username = row[0].value_or("");
    caller.is_admin = row[1].value_or("0") == "1";
    caller.disabled = row[2].value_or("0") == "1";
    return caller;
}

std::expected<Caller, Refusal> caller_from_token(DatabaseConnection& db, const std::string& secret,
                                                 std::string_view token, std::int64_t now, bool allow_expired) {
    const auto claims = claims_from_token(secret, token, now, allow_expired);
    if (!claims) return std::unexpected(claims.error());
    const SqlStatement statement = session_statement(*claims);
    auto found = db.run(statement.sql, statement.values);
    if (!found) {
        std::cerr << "database: " << found.error() << std::endl;
        return std::unexpected(Refusal{500, std::string(database_failure_text)});
    }
    return caller_from_session(*claims, *found);
}

Status forget_expired(DatabaseConnection& db, std::int64_t now) {
    const std::int64_t oldest = now - refresh_lifetime_ms;
    const SqlStatement statements[] = {
        {"DELETE FROM email_tokens WHERE expires_at <= ?", {now}},
        // An ended session and a missing one are refused alike.
        {"DELETE FROM sessions WHERE revoked = 1 OR (created_at < ? AND NOT EXISTS (SELECT 1 FROM refresh_tokens t"
         " WHERE t.session_id = sessions.session_id AND t.issued_at >= ?))",
         {oldest, oldest}},
        {"DELETE FROM refresh_successors WHERE token_hash IN (SELECT token_hash FROM refresh_tokens t"
         " WHERE t.issued_at < ? OR NOT EXISTS (SELECT 1 FROM sessions s WHERE s.session_id = t.session_id))",
         {oldest}},
        {"DELETE FROM refresh_tokens WHERE issued_at < ?"
         " OR NOT EXISTS (SELECT 1 FROM sessions s WHERE s.session_id = refresh_tokens.session_id)",
         {oldest}},
    };
    return in_transaction(db, [&]() -> Status {
        LARK_TRY(auto done, db.run_batch(statements));
        return {};
    });
}

}  // namespace lark::server
