#include "server/sync_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "common/files.h"
#include "common/folders.h"
#include "server/admin_grants.h"
#include "server/passwords.h"
#include "server/push_counter.h"
#include "server/replies.h"
#include "server/sealed_text.h"
#include "server/secrets.h"
#include "server/sessions.h"
#include "server/time_text.h"

namespace lark::server {

Result<std::string> load_or_create_secret(const std::filesystem::path& folder) {
    const auto path = folder / "server-secret";
    auto existing = read_whole_file(path);
    if (existing) {
        if (existing->size() < 64) return fail("The secret in " + path.string() + " is too short.");
        return *existing;
    }
    if (!is_missing_file(existing.error()))
        return fail("The secret in " + path.string() + " could not be read: " + existing.error().text());
    LARK_CHECK(create_private_folders(folder));
    const std::string secret = random_token(48);
    if (auto written = write_file_atomically(path, secret); !written)
        return fail("The secret in " + path.string() + " could not be written: " + written.error());
    return secret;
}

Result<std::string> load_or_create_data_key(const std::filesystem::path& folder, DatabaseConnection& db) {
    const auto path = folder / "data-key";
    LARK_TRY(const auto state, read_sealed_state(db));
    const bool sealed = state.check || state.sealed_text;
    auto existing = read_whole_file(path);
    if (!existing && !is_missing_file(existing.error()))
        return fail("The data key in " + path.string() + " could not be read: " + existing.error().text());
    if (!existing) {
        // A new key would leave every sealed text unreadable and seal new ones under a key the
        // old ones do not open with: the database's own key must come back instead.
        if (sealed)
            return fail("The data key " + path.string() +
                        " is missing, but the database holds texts sealed with a data key. Put back the data-key "
                        "file that belongs with this database (from the backup of the data folder, or from the "
                        "other servers on this database), then start again.");
        LARK_CHECK(create_private_folders(folder));
        const std::string key = random_bytes(data_key_bytes);
        if (auto written = write_file_atomically(path, base64url_encode(key)); !written)
            return fail("The data key in " + path.string() + " could not be written: " + written.error());
        return key;
    }
    const auto key = base64url_decode(*existing);
    if (!key || key->size() != data_key_bytes) return fail("The data key in " + path.string() + " is damaged.");
    const std::string different = "The data key in " + path.string() +
                                  " is not the one the database's texts are sealed with. Start the server with the "
                                  "data folder (or the data-key file) that belongs with this database.";
    if (state.check) {
        if (*state.check != data_key_check(*key)) return fail(different);
    } else if (state.sealed_text) {
        // Sealed before the check value was kept: the key must open what is there, then the
        // check is recorded.
        if (!open_sealed_text(*state.sealed_text, *key, state.sealed_place)) return fail(different);
        LARK_CHECK(in_transaction(db, [&] { return record_data_key(db, *key); }));
    }
    return *key;
}

namespace {

// An existing folder of the server's own (the database's, the outbox) becomes 0700 as the data
// folder is. A shared folder like /tmp (sticky, or another owner's) is left as it is.
void tighten_folder(const std::filesystem::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return;
    if (status.st_uid != ::geteuid() || (status.st_mode & S_ISVTX) != 0) return;
    if ((status.st_mode & 07777) != 0700) ::chmod(folder.c_str(), 0700);
}

}  // namespace

Result<std::unique_ptr<ServerContext>> make_server_context(ServerOptions options, std::size_t connections) {
    auto context = std::make_unique<ServerContext>();
    // Half the workers (and one) may wait for a hash or run one; as many run at once as half the
    // cores, each taking 19 MiB for a while.
    const std::size_t hash_places = std::max<std::size_t>(connections, 1) / 2 + 1;
    context->passwords = std::make_unique<PasswordQueue>(
        std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 8), hash_places);
    context->password_places = hash_places;
    // Measured once now, not by the first sign-in that needs it.
    (void)verification_ms();
    LARK_TRY(context->secret, load_or_create_secret(options.data_folder));
    if (!options.database.starts_with("postgres")) {
        const auto folder = std::filesystem::path(options.database).parent_path();
        if (!folder.empty()) LARK_CHECK(create_private_folders(folder));
        tighten_folder(folder.empty() ? std::filesystem::path(".") : folder);
    }
    // The password lane's workers hold database connections too (a rename across its write):
    // they get their own, so that the general workers never wait for one of theirs.
    LARK_TRY(context->database, Database::open(options.database, connections + hash_places));
    LARK_TRY(auto attempts_connection, Database::open_for_attempts(options.database));
    context->attempts = std::make_unique<AttemptLog>(std::move(attempts_connection), context->database->engine());
    LARK_CHECK(create_private_folders(options.outbox));
    tighten_folder(options.outbox);
    {
        auto lease = context->database->lease();
        LARK_TRY(context->data_key, load_or_create_data_key(options.data_folder, *lease));
        if (auto granted = grant_admins_at_start(*lease, options.admins); !granted)
            return fail("The administrators could not be set: " + granted.error());
        if (auto swept = forget_expired(*lease, now_ms()); !swept)
            return fail("The expired tokens could not be deleted: " + swept.error());
        context->last_sweep = now_ms();
        // Bodies stored before sealing began are sealed now.
        if (auto sealed = seal_stored_bodies(*lease, context->data_key); !sealed)
            return fail("The stored bodies could not be sealed: " + sealed.error());
    }
    context->cors.origins = options.extra_origins;
    if (const auto reset_origin = origin_of(options.reset_address); !reset_origin.empty())
        context->cors.origins.push_back(reset_origin);
    context->options = std::move(options);
    return context;
}

namespace {

// Expired tokens and sessions go at start and then about once an hour, by whichever request comes.
void forget_expired_now_and_then(ServerContext& context) {
    constexpr std::int64_t sweep_every_ms = 3600LL * 1000;
    const std::int64_t now = now_ms();
    std::int64_t last = context.last_sweep.load();
    if (now - last < sweep_every_ms || !context.last_sweep.compare_exchange_strong(last, now)) return;
    auto lease = context.database->lease();
    if (auto swept = forget_expired(*lease, now); !swept)
        std::cerr << "database: expired tokens could not be deleted: " << swept.error() << "\n";
}

bool needs_publishable_key(std::string_view path) { return path != "/auth/v1/verify" && path != "/auth/v1/reset"; }

HttpResponse route(ServerContext& context, const HttpRequest& request) {
    const std::string& path = request.path;
    if (needs_publishable_key(path)) {
        const auto* key = request.header("apikey");
        if (!key || !constant_time_equal(*key, context.options.publishable_key))
            return message_reply(401, "This request needs the app's publishable key.");
    }
    const auto only = [&](std::string_view method, auto&& body) -> HttpResponse {
        if (request.method != method) return message_reply(405, "This path does not take " + request.method + ".");
        return body(context, request);
    };
    if (path == "/functions/v1/account") return only("POST", account_function_route);
    if (path == "/auth/v1/token") return only("POST", refresh_route);
    if (path == "/auth/v1/logout") return only("POST", logout_route);
    if (path == "/auth/v1/recover") return only("POST", recover_route);
    if (path == "/auth/v1/reset") return only("POST", reset_route);
    if (path == "/auth/v1/verify") return only("GET", verify_route);
    constexpr std::string_view tables_prefix = "/rest/v1/";
    if (path.starts_with(tables_prefix))
        return table_route(context, request, std::string_view(path).substr(tables_prefix.size()));
    return message_reply(404, "There is nothing at " + path + ".");
}

// The largest write the page sends to a synced table: its whole IP list (at most 10,000 rows) or
// every tunnel of the account (at most 1,000 rows), whose texts together fit the account's
// storage. Texts may grow by a quarter as JSON strings, and each row carries its names and flags.
std::size_t push_body_limit(const ServerLimits& limits, std::size_t rows, std::size_t row_overhead) {
    const auto text = static_cast<std::size_t>(std::max<std::int64_t>(limits.account_bytes, 0));
    return text + text / 4 + rows * row_overhead;
}

std::size_t table_body_limit(const ServerLimits& limits, std::string_view table, std::string_view method) {
    constexpr std::size_t small = 64 * 1024;
    if (method != "POST" && method != "PATCH") return small;
    if (table == "ip_entries") return push_body_limit(limits, max_rows_per_write, 64);
    if (table == "sync_items") return push_body_limit(limits, 1'000, 256);
    // One shared item; its text may double in size as a JSON string.
    if (table == "shared_items")
        return 2 * std::max({limits.tunnel_text_bytes, limits.shared_filter_bytes, limits.shared_ip_list_bytes}) +
               small;
    if (table == "global_filters") return 1024 * 1024;
    return small;
}

// Counts a write's rows and texts as its body arrives: one that alone passes the account's
// storage, or the rows one write may hold, is refused before it is parsed or written. What the
// account already holds is counted with the write, in its transaction.
BodyWatch push_watch(const ServerLimits& limits, const std::string* origin, const CorsPolicy& cors) {
    auto counter = std::make_shared<PushCounter>();
    std::string allowed_origin = origin && origin_allowed(cors, *origin) ? *origin : std::string();
    return [counter, &limits, allowed_origin](std::string_view piece) -> std::optional<HttpResponse> {
        counter->feed(piece);
        std::optional<HttpResponse> refusal;
        if (counter->rows() > static_cast<std::int64_t>(max_rows_per_write))
            refusal = message_reply(413, too_many_rows_text);
        else if (counter->rows() > limits.account_rows || counter->text_bytes() > limits.account_bytes)
            refusal = message_reply(413, storage_full_text);
        if (refusal && !allowed_origin.empty()) add_cors_headers(*refusal, allowed_origin);
        return refusal;
    };
}

}  // namespace

std::expected<BodyAllowance, HttpResponse> check_request_head(ServerContext& context, const HttpRequest& request) {
    constexpr std::size_t auth_body_bytes = 64 * 1024;
    const std::string* origin = request.header("origin");
    const auto refused = [&](HttpResponse response) -> std::expected<BodyAllowance, HttpResponse> {
        if (origin && origin_allowed(context.cors, *origin)) add_cors_headers(response, *origin);
        std::clog << request.method << ' ' << request.path << ' ' << response.status << " (head)\n";
        return std::unexpected(std::move(response));
    };
    if (origin && !origin_allowed(context.cors, *origin))
        return refused(message_reply(403, "This page may not use the sync server."));
    if (request.method == "OPTIONS") return BodyAllowance{};
    const std::string& path = request.path;
    if (needs_publishable_key(path)) {
        const auto* key = request.header("apikey");
        if (!key || !constant_time_equal(*key, context.options.publishable_key))
            return refused(message_reply(401, "This request needs the app's publishable key."));
    }
    constexpr std::string_view tables_prefix = "/rest/v1/";
    if (!path.starts_with(tables_prefix)) return BodyAllowance{auth_body_bytes, {}};
    const std::string_view table = std::string_view(path).substr(tables_prefix.size());
    // The token's signature and expiry are checked before any body byte is read; its session
    // is checked with the rest of the request.
    const auto* authorization = request.header("authorization");
    if (!authorization || !authorization->starts_with("Bearer ")) return refused(message_reply(401, "Sign in first."));
    const std::string_view token = std::string_view(*authorization).substr(7);
    if (constant_time_equal(token, context.options.publishable_key))
        return refused(message_reply(401, "Sign in first."));
    if (auto claims = claims_from_token(context.secret, token, now_ms()); !claims)
        return refused(message_reply(claims.error().status, claims.error().text));
    const auto& limits = context.options.limits;
    BodyAllowance allowance{table_body_limit(limits, table, request.method), {}};
    if (request.method == "POST" && (table == "ip_entries" || table == "sync_items" || table == "shared_items"))
        allowance.watch = push_watch(limits, origin, context.cors);
    return allowance;
}

SlowLane password_lane(ServerContext& context) {
    // A waiting request costs its suspended connection and no thread, so a burst of hundreds of
    // sign-ins (a whole office signing in after a restart) waits and is answered in turn; past
    // the limit the answer is 503 at once.
    SlowLane lane;
    lane.takes = [](const HttpRequest& request) {
        return request.method == "POST" && (request.path == "/functions/v1/account" ||
                                            request.path == "/auth/v1/recover" || request.path == "/auth/v1/reset");
    };
    lane.workers = context.password_places;
    lane.admitted = context.options.limits.password_waiting + context.password_places;
    // Once the lane is half full, one client (an address, an IPv6 /64) holds only its share of
    // the places, and the lane takes its clients in turn: a crowd from a few addresses neither
    // fills it nor queues everyone else behind its own requests.
    lane.per_client = context.options.limits.password_waiting_per_client;
    lane.full = &password_lane_full_reply;
    return lane;
}

void dress_refusal(const ServerContext& context, const HttpRequest& request, HttpResponse& response) {
    const std::string* origin = request.header("origin");
    if (origin && origin_allowed(context.cors, *origin)) add_cors_headers(response, *origin);
}

HttpResponse handle_request(ServerContext& context, const HttpRequest& request) {
    const auto started = std::chrono::steady_clock::now();
    forget_expired_now_and_then(context);
    const std::string* origin = request.header("origin");
    HttpResponse response;
    if (origin && !origin_allowed(context.cors, *origin)) {
        response = message_reply(403, "This page may not use the sync server.");
    } else if (request.method == "OPTIONS") {
        response = origin ? preflight_reply(*origin) : empty_reply(204);
    } else {
        response = route(context, request);
        if (origin) add_cors_headers(response, *origin);
    }
    // The log names the method, the path and the outcome only: queries, headers and bodies
    // carry tokens, passwords, addresses and names.
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    // One write per line: each << on the unbuffered log is a system call of its own.
    char took_text[32];
    std::snprintf(took_text, sizeof took_text, " %d %g ms\n", response.status,
                  static_cast<double>(took.count()) / 1000.0);
    std::clog << (request.method + ' ' + request.path + took_text);
    return response;
}

}  // namespace lark::server
