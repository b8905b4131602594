#pragma once
// The server's routes: the account function, the authentication paths and the six tables.
#include <algorithm>
#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "common/result.h"
#include "server/attempt_counter.h"
#include "server/cors.h"
#include "server/database.h"
#include "server/http_message.h"
#include "server/http_server.h"
#include "server/password_queue.h"
#include "server/server_options.h"

namespace lark::server {

struct ServerContext {
    ServerOptions options;
    std::unique_ptr<Database> database;
    // Writes the counters' attempts, with a connection of its own; set up with the database.
    std::unique_ptr<AttemptLog> attempts;
    std::string secret;    // the key that signs access tokens
    std::string data_key;  // the key that seals stored bodies
    CorsPolicy cors;
    // Sign-in and sign-up attempts per client address, wrong passwords per account (15 minutes),
    // and reset requests per e-mail address (one hour), counted in the database through `attempts`.
    AttemptCounter sign_ins_by_address{"sign-in", 15 * 60 * 1000};
    AttemptCounter failures_by_account{"wrong-password", 15 * 60 * 1000};
    AttemptCounter resets_by_email{"reset", 60 * 60 * 1000};
    // Wrong passwords from a place (account and client address) the account signed in from before:
    // counted apart, so that guesses from elsewhere never lock the owner out there.
    AttemptCounter failures_by_place{"wrong-password-place", 15 * 60 * 1000};
    // Reset requests per client address (one hour), whatever address they name.
    AttemptCounter resets_by_client{"reset-client", 60 * 60 * 1000};
    // Renames per account (15 minutes).
    AttemptCounter renames_by_account{"rename", 15 * 60 * 1000};
    // When expired tokens and sessions were last deleted (milliseconds since 1970).
    std::atomic<std::int64_t> last_sweep{0};
    // Password hashes wait here, never holding every request worker; set up with the workers.
    std::unique_ptr<PasswordQueue> passwords;
    // Requests that may spend a hash at once: the password lane's workers, each holding at most
    // one place in `passwords`.
    std::size_t password_places = 1;
};

// The secret in "<folder>/server-secret" (0600), made once when missing. Several servers that
// share one database share this file too.
Result<std::string> load_or_create_secret(const std::filesystem::path& folder);

// The key in "<folder>/data-key" (0600) that seals the stored bodies. It goes with the database:
// servers sharing a database share it. Made only for a database that holds no sealed text; a
// missing key, or one that is not the database's (its recorded check value, or an older database's
// sealed texts, tell), is an error and the server does not start.
Result<std::string> load_or_create_data_key(const std::filesystem::path& folder, DatabaseConnection& db);

// Opens the database, loads the secret and sets up the origins from the options.
Result<std::unique_ptr<ServerContext>> make_server_context(ServerOptions options, std::size_t connections);

// What the head alone decides: a refusal (a wrong key or token, a page that may not call), or
// the most body bytes the route takes and what counts a write's rows while its body is read.
std::expected<BodyAllowance, HttpResponse> check_request_head(ServerContext& context, const HttpRequest& request);

HttpResponse handle_request(ServerContext& context, const HttpRequest& request);

// The lane of the requests that count attempts or spend password work (sign-up, sign-in, rename,
// reset requests and new passwords): they wait on the password queue and on the attempts'
// writer, so they run on workers of their own and never hold the ones other users' reads and
// writes run on.
SlowLane password_lane(ServerContext& context);
HttpResponse password_lane_full_reply(const HttpRequest& request);

// What an answer the HTTP layer makes on its own (busy, too large) needs so that an allowed page
// can read it, as it reads the routes' answers.
void dress_refusal(const ServerContext& context, const HttpRequest& request, HttpResponse& response);

// The routes, each in its own file.
HttpResponse account_function_route(ServerContext& context, const HttpRequest& request);
HttpResponse refresh_route(ServerContext& context, const HttpRequest& request);
HttpResponse logout_route(ServerContext& context, const HttpRequest& request);
HttpResponse recover_route(ServerContext& context, const HttpRequest& request);
HttpResponse reset_route(ServerContext& context, const HttpRequest& request);
HttpResponse verify_route(ServerContext& context, const HttpRequest& request);
HttpResponse table_route(ServerContext& context, const HttpRequest& request, std::string_view table);

}  // namespace lark::server
