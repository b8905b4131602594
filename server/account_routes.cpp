// The account function (sign-up, sign-in, rename) and the authentication paths (refresh,
// sign-out, reset request, reset, confirmation link).
#include <algorithm>
#include <chrono>
#include <iostream>

#include "common/json.h"
#include "server/account_rules.h"
#include "server/admin_grants.h"
#include "server/client_key.h"
#include "server/outbox.h"
#include "server/password_queue.h"
#include "server/passwords.h"
#include "server/query_string.h"
#include "server/route_support.h"
#include "server/sealed_text.h"
#include "server/secrets.h"
#include "server/sync_server.h"
#include "server/time_text.h"

namespace lark::server {

namespace {

constexpr std::size_t max_auth_body_bytes = 64 * 1024;
constexpr std::int64_t confirm_lifetime_ms = 24LL * 3600 * 1000;
constexpr std::int64_t reset_lifetime_ms = 3600LL * 1000;

constexpr const char* wrong_login_text = "Wrong username or password.";
constexpr const char* unconfirmed_text = "Confirm your email address first. Open the email we sent you.";
constexpr const char* taken_text = "That username is taken. Choose another one.";
constexpr const char* link_used_text = "This link has expired or was used already.";
constexpr const char* too_many_sign_ins_text = "Too many sign-in attempts. Wait 15 minutes, then try again.";
constexpr const char* too_many_resets_text = "Too many reset requests for this address. Wait an hour, then try again.";
constexpr const char* too_many_reset_requests_text = "Too many reset requests. Wait an hour, then try again.";
constexpr const char* too_many_renames_text = "Too many renames. Wait 15 minutes, then try again.";
constexpr const char* busy_text = "The sync server is busy. Try again in a moment.";
constexpr int sign_in_window_seconds = 15 * 60;
// A place an account signed in from stays known this long after its last sign-in there.
constexpr std::int64_t known_place_lifetime_ms = 90LL * 24 * 3600 * 1000;

Refusal busy_refusal() { return Refusal{503, busy_text, password_queue_retry_seconds}; }

// One write per line: each << on the unbuffered log is a system call of its own, and lines of
// requests answered at the same moment would run into each other.
void log_line(const std::string& line) { std::clog << (line + '\n'); }

Outcome<Json> read_body_object(const HttpRequest& request) {
    if (request.body.size() > max_auth_body_bytes) return refuse(413, "The request is too large.");
    auto parsed = parse_json_strict(request.body);
    if (!parsed || !parsed->is_object()) return refuse(400, "The request body must be a JSON object.");
    return std::move(*parsed);
}

// A text member; nothing when it is missing or of another type.
const std::string* text_member(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

Status send_link_mail(const ServerContext& context, const std::string& to, const std::string& subject,
                      const std::string& text) {
    return deliver_to_outbox(context.options.outbox, MailMessage{to, subject, text});
}

// A single-use token for a mail link; only its hash is stored.
Outcome<std::string> store_mail_token(DatabaseConnection& db, const std::string& user_id, const char* purpose,
                                      std::int64_t expires_at) {
    std::string token = random_token(32);
    LARK_TRY(auto stored,
             outcome_of(db.run("INSERT INTO email_tokens (token_hash, user_id, purpose, expires_at, used_at)"
                               " VALUES (?, ?, ?, ?, NULL)",
                               {token_hash(token), user_id, std::string(purpose), expires_at})));
    return token;
}

// Marks the token used and gives its account; nothing when it is unknown, used or expired.
Outcome<std::optional<std::string>> use_mail_token(DatabaseConnection& db, const std::string& token,
                                                   const char* purpose, std::int64_t now) {
    LARK_TRY(auto used, outcome_of(db.run("UPDATE email_tokens SET used_at = ? WHERE token_hash = ? AND purpose = ?"
                                          " AND used_at IS NULL AND expires_at > ? RETURNING user_id",
                                          {now, token_hash(token), std::string(purpose), now})));
    if (used.rows.empty() || !used.rows[0][0]) return std::optional<std::string>();
    return std::optional<std::string>(*used.rows[0][0]);
}

Outcome<Json> sign_up(ServerContext& context, const Json& body) {
    const auto* username = text_member(body, "username");
    const auto* email = text_member(body, "email");
    const auto* password = text_member(body, "password");
    if (!username || !is_valid_username(*username)) return refuse(400, std::string(username_rule_text));
    if (!email || !is_valid_email(*email)) return refuse(400, std::string(email_rule_text));
    if (!password || holds_nul(*password)) return refuse(400, std::string(short_password_text));
    if (const auto problem = password_problem(*password)) return refuse(400, std::string(*problem));
    PasswordQueue::Place place(*context.passwords);
    if (!place) return std::unexpected(busy_refusal());
    auto hash = place.run([&] { return hash_password(*password); });
    if (!hash) return refuse(500, hash.error());

    const std::int64_t now = now_ms();
    const std::string key = name_key(*username);
    auto lease = context.database->lease();
    DatabaseConnection& db = *lease;
    return transact(db, [&]() -> Outcome<Json> {
        LARK_TRY(auto taken, outcome_of(db.run("SELECT 1 FROM accounts WHERE username_key = ?", {key})));
        if (!taken.rows.empty()) return refuse(400, taken_text);
        const std::string user_id = random_uuid();
        const bool confirmed = !context.options.confirm_email;
        LARK_TRY(auto account,
                 outcome_of(db.run("INSERT INTO accounts (user_id, username, username_key, email, email_key,"
                                   " password_hash, confirmed, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                                   {user_id, *username, key, *email, name_key(*email), *hash,
                                    std::int64_t{confirmed ? 1 : 0}, now})));
        LARK_TRY(auto profile,
                 outcome_of(db.run("INSERT INTO profiles (user_id, username, is_admin, disabled, created_at)"
                                   " VALUES (?, ?, 0, 0, ?)",
                                   {user_id, *username, now})));
        LARK_CHECK(outcome_of(grant_named_admin(db, context.options.admins, key)));
        if (!confirmed) {
            auto token = store_mail_token(db, user_id, "confirm", now + confirm_lifetime_ms);
            if (!token) return std::unexpected(token.error());
            const std::string link = context.options.public_address + "/auth/v1/verify?token=" + *token;
            auto sent = send_link_mail(context, *email, "Confirm your Larkspan account",
                                       "Open this link to confirm the email address of the Larkspan account " +
                                           *username + ":\r\n\r\n" + link +
                                           "\r\n\r\nThe link works once, for 24 hours. If you did not create this "
                                           "account, ignore this email.\r\n");
            if (!sent) return refuse(500, "The confirmation email could not be sent. Try again later.");
            Json reply = Json::object();
            reply["user"] = Json::object();
            reply["user"]["id"] = user_id;
            reply["user"]["email"] = *email;
            reply["username"] = *username;
            return reply;
        }
        LARK_TRY(const auto tokens, outcome_of(start_session(db, context.secret, user_id, now)));
        return auth_reply_body(tokens, user_id, *email, *username);
    });
}

// How a sign-in name shows in the log: only a valid username, which holds no blank or control
// character; anything else (often a password typed into the wrong box) is left out.
std::string logged_name(const std::string& username) {
    return is_valid_username(username) ? name_key(username) : std::string("(not a valid username)");
}

// A wrong password's answer may be held back: hold_ms says how long.
Outcome<Json> sign_in(ServerContext& context, const HttpRequest& request, const Json& body, std::int64_t& hold_ms) {
    const auto* username = text_member(body, "username");
    const auto* password = text_member(body, "password");
    if (!username || !password || password->size() > 4096) return refuse(400, wrong_login_text);
    // Wrong passwords are counted per account, and apart per place the account signed in from
    // before, so that guesses from elsewhere never lock its owner out there; past the limit even
    // the right password waits for the window to pass. A name without an account is counted
    // under the name alone (its answers are held as an account's are), so it locks nothing when
    // the name is taken later. Each attempt is counted before its password is checked, and
    // withdrawn only when the password is right, so that guesses sent at the same moment cannot
    // all be checked before any of them is counted. The log names the account and the address,
    // never the password.
    const std::string key = name_key(*username);
    const std::string shown = logged_name(*username);
    // A place is the client's address, an IPv6 client's /64. Places recorded by a single IPv6
    // address before places were kept per /64 are still known until they age out.
    const std::string client = client_key(request.peer);
    const int limit = context.options.limits.sign_in_failures_per_account;
    const std::int64_t now = now_ms();
    std::optional<SqlRow> account;
    AttemptCounter* counter = &context.failures_by_account;
    std::string counted_key = "name:" + key;
    int failures = 0;
    {
        auto lease = context.database->lease();
        LARK_TRY(auto found, outcome_of(lease->run(
                                 "SELECT a.user_id, a.username, a.email, a.password_hash, a.confirmed, p.disabled,"
                                 " (SELECT count(*) FROM sign_in_places s WHERE s.user_id = a.user_id"
                                 "  AND s.place_hash IN (?, ?) AND s.signed_in_at > ?)"
                                 " FROM accounts a JOIN profiles p ON p.user_id = a.user_id"
                                 " WHERE a.username_key = ?",
                                 {token_hash(client), token_hash(request.peer), now - known_place_lifetime_ms, key})));
        if (!found.rows.empty()) {
            account = found.rows[0];
            const std::string& user_id = *(*account)[0];
            const bool known_place = (*account)[6].value_or("0") != "0";
            counter = known_place ? &context.failures_by_place : &context.failures_by_account;
            counted_key = known_place ? user_id + " " + client : "account:" + user_id;
        }
    }
    LARK_TRY(const auto claimed, outcome_of(counter->claim(*context.attempts, counted_key, now, limit)));
    if (!claimed) {
        log_line("sign-in refused: too many wrong passwords for " + shown + " (from " + request.peer + ")");
        return std::unexpected(Refusal{429, too_many_sign_ins_text, sign_in_window_seconds});
    }
    failures = *claimed;
    bool matches = false;
    if (account) {
        // The hash is checked without holding a database connection: it takes a while on purpose.
        PasswordQueue::Place place(*context.passwords);
        if (!place) {
            LARK_CHECK(outcome_of(counter->withdraw(*context.attempts, counted_key, now)));
            return std::unexpected(busy_refusal());
        }
        matches = place.run([&] { return password_matches(*password, (*account)[3].value_or("")); });
    }
    if (!matches) {
        // The attempt counted above stays as this wrong password. A name without an account spends
        // no hash: its answer waits as long as one would take instead.
        hold_ms = wrong_password_hold_ms(failures, limit, context.options.limits.sign_in_delay_ms);
        log_line("sign-in: wrong password for " + shown + " from " + request.peer + " (" + std::to_string(failures) +
                 " in 15 minutes), answered after " + std::to_string(hold_ms) + " ms");
        if (!account) hold_ms += verification_ms();
        return refuse(400, wrong_login_text);
    }
    LARK_CHECK(outcome_of(counter->clear(*context.attempts, counted_key)));
    const auto& row = *account;
    if (row[5].value_or("0") == "1") return refuse(403, account_disabled_text);
    if (row[4].value_or("0") != "1") return refuse(403, unconfirmed_text);
    const std::string user_id = row[0].value_or("");
    auto lease = context.database->lease();
    DatabaseConnection& db = *lease;
    return transact(db, [&]() -> Outcome<Json> {
        LARK_TRY(
            auto place,
            outcome_of(db.run("INSERT INTO sign_in_places (user_id, place_hash, signed_in_at) VALUES (?, ?, ?)"
                              " ON CONFLICT (user_id, place_hash) DO UPDATE SET signed_in_at = excluded.signed_in_at",
                              {user_id, token_hash(client), now})));
        LARK_TRY(const auto tokens, outcome_of(start_session(db, context.secret, user_id, now_ms())));
        return auth_reply_body(tokens, user_id, row[2].value_or(""), row[1].value_or(""));
    });
}

Outcome<Json> rename_account(ServerContext& context, const HttpRequest& request, const Json& body,
                             std::int64_t& hold_ms) {
    const auto* token = request.header("x-user-token");
    if (!token) return refuse(401, "Sign in first.");
    const auto* username = text_member(body, "username");
    if (!username || !is_valid_username(*username)) return refuse(400, std::string(username_rule_text));
    const std::string key = name_key(*username);
    auto claims = claims_from_token(context.secret, *token, now_ms());
    if (!claims) return std::unexpected(claims.error());
    auto lease = context.database->lease();
    DatabaseConnection& db = *lease;
    const auto caller = caller_from_token(db, context.secret, *token, now_ms());
    if (!caller) return std::unexpected(caller.error());
    if (caller->disabled) return refuse(403, account_disabled_text);
    // A rename tells whether a name is taken: each account has as many as it has wrong passwords,
    // and its answer takes as long as a sign-up's, held back without spending a hash.
    const std::int64_t now = now_ms();
    LARK_TRY(const auto claimed,
             outcome_of(context.renames_by_account.claim(*context.attempts, caller->user_id, now,
                                                         context.options.limits.sign_in_failures_per_account)));
    if (!claimed) return std::unexpected(Refusal{429, too_many_renames_text, sign_in_window_seconds});
    // Its write waits its turn behind every other, so it takes a place as a hash does: renames in
    // a crowd can hold no more workers than hashes can, and the rest stay free for other users.
    PasswordQueue::Place place(*context.passwords);
    if (!place) {
        LARK_CHECK(outcome_of(context.renames_by_account.withdraw(*context.attempts, caller->user_id, now)));
        return std::unexpected(busy_refusal());
    }
    hold_ms = verification_ms();
    return transact(db, [&]() -> Outcome<Json> {
        LARK_TRY(auto taken, outcome_of(db.run("SELECT user_id FROM accounts WHERE username_key = ?", {key})));
        if (!taken.rows.empty() && taken.rows[0][0] != caller->user_id) return refuse(400, taken_text);
        LARK_TRY(auto account, outcome_of(db.run("UPDATE accounts SET username = ?, username_key = ? WHERE user_id = ?",
                                                 {*username, key, caller->user_id})));
        LARK_TRY(auto profile, outcome_of(db.run("UPDATE profiles SET username = ? WHERE user_id = ?",
                                                 {*username, caller->user_id})));
        LARK_TRY(auto shared, outcome_of(db.run("UPDATE shared_items SET owner_name = ? WHERE owner_id = ?",
                                                {*username, caller->user_id})));
        Json reply = Json::object();
        reply["username"] = *username;
        return reply;
    });
}

}  // namespace

HttpResponse account_function_route(ServerContext& context, const HttpRequest& request) {
    auto body = read_body_object(request);
    if (!body) return function_error(body.error().status, body.error().text);
    const auto* action = text_member(*body, "action");
    Outcome<Json> outcome = refuse(400, "Unknown action.");
    std::int64_t hold_ms = 0;
    // Every action that checks a password or tells whether a name is taken counts against the
    // address's limit.
    const bool signing_in = action && (*action == "signup" || *action == "login" || *action == "rename");
    const auto attempts = [&]() -> Outcome<std::optional<int>> {
        if (!signing_in) return std::optional<int>(0);
        return outcome_of(context.sign_ins_by_address.add_within(*context.attempts, client_key(request.peer), now_ms(),
                                                                 context.options.limits.sign_ins_per_address));
    }();
    if (!attempts) {
        outcome = std::unexpected(attempts.error());
    } else if (!*attempts) {
        log_line("sign-in refused: too many attempts from " + request.peer);
        outcome = std::unexpected(Refusal{429, too_many_sign_ins_text, sign_in_window_seconds});
    } else if (action && *action == "signup") outcome = sign_up(context, *body);
    else if (action && *action == "login") outcome = sign_in(context, request, *body, hold_ms);
    else if (action && *action == "rename") outcome = rename_account(context, request, *body, hold_ms);
    HttpResponse response =
        outcome ? json_reply(200, *outcome) : function_error(outcome.error().status, outcome.error().text);
    if (!outcome && outcome.error().retry_after_seconds > 0)
        response.headers.emplace_back("Retry-After", std::to_string(outcome.error().retry_after_seconds));
    response.hold = std::chrono::milliseconds(hold_ms);
    return response;
}

HttpResponse refresh_route(ServerContext& context, const HttpRequest& request) {
    const auto query = parse_query(request.query);
    if (!query || query->size() != 1 ||
        (*query)[0] != std::pair<std::string, std::string>{"grant_type", "refresh_token"})
        return message_reply(400, "Only grant_type=refresh_token is supported here.");
    auto body = read_body_object(request);
    if (!body) return message_reply(body.error().status, body.error().text);
    const auto* refresh_token = text_member(*body, "refresh_token");
    if (!refresh_token || refresh_token->empty() || refresh_token->size() > 512)
        return message_reply(400, session_ended_text);
    const std::int64_t now = now_ms();
    auto lease = context.database->lease();
    DatabaseConnection& db = *lease;
    const auto outcome = transact(db, [&]() -> Outcome<Json> {
        const std::string hash = token_hash(*refresh_token);
        LARK_TRY(auto found, outcome_of(db.run("SELECT t.session_id, t.issued_at, t.used_at, s.user_id, s.revoked"
                                               " FROM refresh_tokens t JOIN sessions s ON s.session_id = t.session_id"
                                               " WHERE t.token_hash = ?",
                                               {hash})));
        if (found.rows.empty()) return refuse(400, session_ended_text);
        const auto& row = found.rows[0];
        const std::string session_id = row[0].value_or("");
        const std::string user_id = row[3].value_or("");
        if (row[4].value_or("1") != "0") return refuse(400, session_ended_text);
        if (std::stoll(row[1].value_or("0")) + refresh_lifetime_ms < now) return refuse(400, session_ended_text);
        std::int64_t used_at = row[2] ? std::stoll(*row[2]) : -1;
        bool first_use = false;
        if (used_at < 0) {
            LARK_TRY(auto marked,
                     outcome_of(db.run("UPDATE refresh_tokens SET used_at = ? WHERE token_hash = ? AND used_at IS NULL",
                                       {now, hash})));
            first_use = marked.changed == 1;
            used_at = marked.changed == 1 ? now : now - refresh_grace_ms - 1;
            if (marked.changed != 1) {
                LARK_TRY(auto again,
                         outcome_of(db.run("SELECT used_at FROM refresh_tokens WHERE token_hash = ?", {hash})));
                if (!again.rows.empty() && again.rows[0][0]) used_at = std::stoll(*again.rows[0][0]);
            }
        }
        if (now - used_at > refresh_grace_ms) {
            // A refresh token used again long after its first use has leaked: end the session.
            // The revocation must be committed, so this is not a refusal inside the transaction.
            LARK_TRY(auto revoked,
                     outcome_of(db.run("UPDATE sessions SET revoked = 1 WHERE session_id = ?", {session_id})));
            return Json();
        }
        LARK_TRY(auto account, outcome_of(db.run("SELECT a.email, a.username, p.disabled FROM accounts a"
                                                 " JOIN profiles p ON p.user_id = a.user_id WHERE a.user_id = ?",
                                                 {user_id})));
        if (account.rows.empty()) return refuse(400, session_ended_text);
        if (account.rows[0][2].value_or("0") == "1") return refuse(400, account_disabled_text);
        if (first_use) {
            LARK_TRY(const auto tokens, outcome_of(continue_session(db, context.secret, user_id, session_id, now)));
            LARK_CHECK(outcome_of(record_data_key(db, context.data_key)));
            LARK_TRY(auto kept,
                     outcome_of(db.run("INSERT INTO refresh_successors (token_hash, successor) VALUES (?, ?)",
                                       {hash, seal_text(tokens.refresh_token, context.data_key,
                                                        seal_place("refresh_successors", {hash}))})));
            return auth_reply_body(tokens, user_id, account.rows[0][0].value_or(""), account.rows[0][1].value_or(""));
        }
        // Used again within the grace (a retry, a second window of the same sign-in): the same
        // successor as the first use, with a new access token, never a second chain of tokens.
        LARK_TRY(auto successor,
                 outcome_of(db.run("SELECT successor FROM refresh_successors WHERE token_hash = ?", {hash})));
        if (successor.rows.empty() || !successor.rows[0][0]) return refuse(400, session_ended_text);
        LARK_TRY(auto refresh, outcome_of(open_sealed_text(*successor.rows[0][0], context.data_key,
                                                           seal_place("refresh_successors", {hash}))));
        IssuedTokens tokens;
        tokens.refresh_token = std::move(refresh);
        tokens.expires_at = now / 1000 + access_token_seconds;
        tokens.access_token = sign_access_token({user_id, session_id, now / 1000, tokens.expires_at}, context.secret);
        return auth_reply_body(tokens, user_id, account.rows[0][0].value_or(""), account.rows[0][1].value_or(""));
    });
    if (!outcome) return message_reply(outcome.error().status, outcome.error().text);
    if (outcome->is_null()) return message_reply(400, session_ended_text);
    return json_reply(200, *outcome);
}

HttpResponse logout_route(ServerContext& context, const HttpRequest& request) {
    const auto* authorization = request.header("authorization");
    if (!authorization || !authorization->starts_with("Bearer ")) return message_reply(401, session_invalid_text);
    auto lease = context.database->lease();
    // An expired access token still names its session, and signing out must end it.
    const auto caller = caller_from_token(*lease, context.secret, authorization->substr(7), now_ms(), true);
    if (!caller) {
        if (caller.error().text == session_ended_text) return empty_reply(204);
        return message_reply(caller.error().status, caller.error().text);
    }
    auto revoked = lease->run("UPDATE sessions SET revoked = 1 WHERE session_id = ?", {caller->session_id});
    if (!revoked) return database_failure(revoked.error());
    return empty_reply(204);
}

HttpResponse recover_route(ServerContext& context, const HttpRequest& request) {
    const auto query = parse_query(request.query);
    if (!query || query->size() != 1 || (*query)[0].first != "redirect_to")
        return message_reply(400, "Send the reset address as redirect_to.");
    if ((*query)[0].second != context.options.reset_address)
        return message_reply(400, "That reset address is not allowed.");
    auto body = read_body_object(request);
    if (!body) return message_reply(body.error().status, body.error().text);
    const auto* email = text_member(*body, "email");
    if (!email || !is_valid_email(*email)) return message_reply(400, std::string(email_rule_text));
    const std::int64_t now = now_ms();
    const std::string email_key = name_key(*email);
    auto lease = context.database->lease();
    DatabaseConnection& db = *lease;
    // Per client address first, so that asking for many addresses (known or not) from one place
    // is limited too; then per e-mail address.
    const auto from_client = context.resets_by_client.add(*context.attempts, client_key(request.peer), now);
    if (!from_client) return database_failure(from_client.error());
    if (*from_client > context.options.limits.reset_requests_per_client) {
        HttpResponse refused = message_reply(429, too_many_reset_requests_text);
        refused.headers.emplace_back("Retry-After", "3600");
        return refused;
    }
    const auto requests = context.resets_by_email.add(*context.attempts, email_key, now);
    if (!requests) return database_failure(requests.error());
    if (*requests > context.options.limits.reset_mails_per_address) {
        HttpResponse refused = message_reply(429, too_many_resets_text);
        refused.headers.emplace_back("Retry-After", "3600");
        return refused;
    }
    const auto outcome = transact(db, [&]() -> Outcome<bool> {
        LARK_TRY(auto accounts, outcome_of(db.run("SELECT a.user_id, a.username, a.email FROM accounts a"
                                                  " JOIN profiles p ON p.user_id = a.user_id"
                                                  " WHERE a.email_key = ? AND p.disabled = 0",
                                                  {email_key})));
        // An address without an account gets the same work: a token that names no account and
        // a mail written and thrown away, so that neither the answer nor its time tells.
        const bool known = !accounts.rows.empty();
        if (!known) accounts.rows.push_back(SqlRow{std::string(), std::string("-"), *email});
        for (const auto& row : accounts.rows) {
            auto token = store_mail_token(db, row[0].value_or(""), "reset", now + reset_lifetime_ms);
            if (!token) return std::unexpected(token.error());
            const std::string link = context.options.reset_address + "#token=" + *token;
            const MailMessage message{row[2].value_or(""), "Reset your Larkspan password",
                                      "Open this link to choose a new password for the Larkspan account " +
                                          row[1].value_or("") + ":\r\n\r\n" + link +
                                          "\r\n\r\nThe link works once, for one hour. If you did not ask for "
                                          "this, ignore this email.\r\n"};
            auto sent = known ? deliver_to_outbox(context.options.outbox, message)
                              : write_and_discard(context.options.outbox, message);
            if (!sent) return refuse(500, "The reset email could not be sent. Try again later.");
        }
        return true;
    });
    if (!outcome) return message_reply(outcome.error().status, outcome.error().text);
    // The same answer whether or not the address has an account.
    return json_reply(200, Json::object());
}

HttpResponse password_lane_full_reply(const HttpRequest& request) {
    HttpResponse busy =
        request.path == "/functions/v1/account" ? function_error(503, busy_text) : message_reply(503, busy_text);
    busy.headers.emplace_back("Retry-After", std::to_string(password_queue_retry_seconds));
    std::clog << (request.method + ' ' + request.path + " 503 (password lane full)\n");
    return busy;
}

HttpResponse reset_route(ServerContext& context, const HttpRequest& request) {
    auto body = read_body_object(request);
    if (!body) return message_reply(body.error().status, body.error().text);
    const auto* token = text_member(*body, "token");
    const auto* password = text_member(*body, "password");
    if (!token || token->size() > 512) return message_reply(400, link_used_text);
    if (!password || holds_nul(*password)) return message_reply(400, std::string(short_password_text));
    if (const auto problem = password_problem(*password)) return message_reply(400, std::string(*problem));
    PasswordQueue::Place place(*context.passwords);
    if (!place) {
        HttpResponse busy = message_reply(503, busy_text);
        busy.headers.emplace_back("Retry-After", std::to_string(password_queue_retry_seconds));
        return busy;
    }
    auto hash = place.run([&] { return hash_password(*password); });
    if (!hash) return message_reply(500, hash.error());
    const std::int64_t now = now_ms();
    auto lease = context.database->lease();
    DatabaseConnection& db = *lease;
    const auto outcome = transact(db, [&]() -> Outcome<std::string> {
        auto user = use_mail_token(db, *token, "reset", now);
        if (!user) return std::unexpected(user.error());
        if (!*user) return refuse(400, link_used_text);
        // Following the link proves the address, so it also confirms an unconfirmed account.
        LARK_TRY(auto changed,
                 outcome_of(db.run("UPDATE accounts SET password_hash = ?, confirmed = 1 WHERE user_id = ?",
                                   {*hash, **user})));
        // The tokens of reset requests for addresses without an account name no account.
        if (changed.changed != 1) return refuse(400, link_used_text);
        LARK_TRY(auto ended, outcome_of(db.run("UPDATE sessions SET revoked = 1 WHERE user_id = ?", {**user})));
        return std::move(**user);
    });
    if (!outcome) return message_reply(outcome.error().status, outcome.error().text);
    // The owner proved the address: guesses made by others no longer hold the account. Cleared
    // once the new password is committed: the attempts are written apart from this transaction.
    if (auto cleared = context.failures_by_account.clear(*context.attempts, "account:" + *outcome); !cleared)
        return database_failure(cleared.error());
    return json_reply(200, Json::object());
}

HttpResponse verify_route(ServerContext& context, const HttpRequest& request) {
    const auto query = parse_query(request.query);
    if (!query || query->size() != 1 || (*query)[0].first != "token" || (*query)[0].second.size() > 512)
        return html_reply(400, "Larkspan", link_used_text);
    auto lease = context.database->lease();
    DatabaseConnection& db = *lease;
    const auto outcome = transact(db, [&]() -> Outcome<bool> {
        auto user = use_mail_token(db, (*query)[0].second, "confirm", now_ms());
        if (!user) return std::unexpected(user.error());
        if (!*user) return false;
        LARK_TRY(auto changed, outcome_of(db.run("UPDATE accounts SET confirmed = 1 WHERE user_id = ?", {**user})));
        return true;
    });
    if (!outcome) return html_reply(500, "Larkspan", database_failure_text);
    if (!*outcome) return html_reply(400, "Larkspan", link_used_text);
    return html_reply(200, "Larkspan", "Email confirmed. Sign in with your username in the app.");
}

}  // namespace lark::server
