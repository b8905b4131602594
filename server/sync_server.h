#pragma once
// The server's routes: the account function, the authentication paths and the six tables.
#include <algorithm>
#include <expected>
#include <filesystem>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>

#include "common/result.h"
#include "server/attempt_counter.h"
#include "server/cors.h"
#include "server/database.h"
#include "server/http_message.h"
#include "server/server_options.h"

namespace lark::server {

struct ServerContext {
    ServerOptions options;
    std::unique_ptr<Database> database;
    std::string secret;    // the key that signs access tokens
    std::string data_key;  // the key that seals stored bodies
    CorsPolicy cors;
    // Sign-in and sign-up attempts per client address, wrong passwords per account (15 minutes),
    // and reset requests per e-mail address (one hour), counted in the database.
    AttemptCounter sign_ins_by_address{"sign-in", 15 * 60 * 1000};
    AttemptCounter failures_by_account{"wrong-password", 15 * 60 * 1000};
    AttemptCounter resets_by_email{"reset", 60 * 60 * 1000};
    // Each password hash takes 19 MiB for a while: only this many run at once, so a burst of
    // sign-ins cannot exhaust the memory.
    std::counting_semaphore<64> password_slots{
        static_cast<std::ptrdiff_t>(std::clamp(std::thread::hardware_concurrency(), 2u, 16u))};
};

// Holds one of the context's password slots while it lives.
class PasswordSlot {
public:
    explicit PasswordSlot(ServerContext& context) : slots_(context.password_slots) { slots_.acquire(); }
    ~PasswordSlot() { slots_.release(); }
    PasswordSlot(const PasswordSlot&) = delete;
    PasswordSlot& operator=(const PasswordSlot&) = delete;

private:
    std::counting_semaphore<64>& slots_;
};

// The secret in "<folder>/server-secret" (0600), made once when missing. Several servers that
// share one database share this file too.
Result<std::string> load_or_create_secret(const std::filesystem::path& folder);

// The key in "<folder>/data-key" (0600) that seals the stored bodies, made once when missing.
// It goes with the database: servers sharing a database share it, and a database restored
// without it has its bodies lost.
Result<std::string> load_or_create_data_key(const std::filesystem::path& folder);

// Opens the database, loads the secret and sets up the origins from the options.
Result<std::unique_ptr<ServerContext>> make_server_context(ServerOptions options, std::size_t connections);

// What the head alone decides: a refusal (a wrong key or token, a page that may not call), or
// the most body bytes the route takes.
std::expected<std::size_t, HttpResponse> check_request_head(ServerContext& context, const HttpRequest& request);

HttpResponse handle_request(ServerContext& context, const HttpRequest& request);

// The routes, each in its own file.
HttpResponse account_function_route(ServerContext& context, const HttpRequest& request);
HttpResponse refresh_route(ServerContext& context, const HttpRequest& request);
HttpResponse logout_route(ServerContext& context, const HttpRequest& request);
HttpResponse recover_route(ServerContext& context, const HttpRequest& request);
HttpResponse reset_route(ServerContext& context, const HttpRequest& request);
HttpResponse verify_route(ServerContext& context, const HttpRequest& request);
HttpResponse table_route(ServerContext& context, const HttpRequest& request, std::string_view table);

}  // namespace lark::server
