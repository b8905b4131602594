#pragma once
// Sign-in sessions: a session row per sign-in, short-lived signed access tokens, and refresh
// tokens that are kept only as hashes, used once and replaced at each refresh.
#include <cstdint>
#include <expected>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "server/database.h"
#include "server/secrets.h"

namespace lark::server {

inline constexpr std::int64_t access_token_seconds = 3600;
// A refresh token that was used a moment ago still works, for a second window or a retry that
// raced the first refresh, and gives the same successor the first use got; later reuse ends
// the session.
inline constexpr std::int64_t refresh_grace_ms = 10'000;
inline constexpr std::int64_t refresh_lifetime_ms = 30LL * 24 * 3600 * 1000;

inline constexpr const char* session_invalid_text = "Your session is not valid. Sign in again.";
inline constexpr const char* session_expired_text = "Your session has expired. Sign in again.";
inline constexpr const char* session_ended_text = "Your session has ended. Sign in again.";
inline constexpr const char* account_disabled_text = "This account has been disabled.";

struct IssuedTokens {
    std::string access_token;
    std::string refresh_token;
    std::int64_t expires_at = 0;  // seconds since 1970
};

// A new session for the account, with its first pair of tokens.
Result<IssuedTokens> start_session(DatabaseConnection& db, const std::string& secret, const std::string& user_id,
                                   std::int64_t now);

// A further pair of tokens in an existing session.
Result<IssuedTokens> continue_session(DatabaseConnection& db, const std::string& secret, const std::string& user_id,
                                      const std::string& session_id, std::int64_t now);

// What sign-up, sign-in and refresh answer.
Json auth_reply_body(const IssuedTokens& tokens, const std::string& user_id, const std::string& email,
                     const std::string& username);

struct Caller {
    std::string user_id;
    std::string session_id;
    std::string username;
    bool is_admin = false;
    bool disabled = false;
};

struct Refusal {
    int status = 401;
    std::string text;
    int retry_after_seconds = 0;  // sent as Retry-After when not 0
};

// The claims of an access token whose signature and (unless allowed) expiry hold, without
// asking the database.
std::expected<AccessClaims, Refusal> claims_from_token(const std::string& secret, std::string_view token,
                                                       std::int64_t now, bool allow_expired = false);

// The statement that reads the session and account the claims name, and what its answer says:
// the caller, or the refusal of an ended session.
SqlStatement session_statement(const AccessClaims& claims);
std::expected<Caller, Refusal> caller_from_session(const AccessClaims& claims, const SqlResult& session);

// The account behind an access token: its signature, expiry (unless allowed) and session are
// checked against the database. A disabled account is returned with `disabled` set; the caller
// decides what it may still do.
std::expected<Caller, Refusal> caller_from_token(DatabaseConnection& db, const std::string& secret,
                                                 std::string_view token, std::int64_t now, bool allow_expired = false);

// Deletes what can no longer be used: expired mail-link tokens, sessions that were ended or
// whose refresh tokens all expired, and refresh tokens (with their successors) past their life.
Status forget_expired(DatabaseConnection& db, std::int64_t now);

}  // namespace lark::server
