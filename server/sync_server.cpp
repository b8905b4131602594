#include "server/sync_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "common/files.h"
#include "common/folders.h"
#include "server/admin_grants.h"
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

Result<std::string> load_or_create_data_key(const std::filesystem::path& folder) {
    const auto path = folder / "data-key";
    auto existing = read_whole_file(path);
    if (existing) {
        const auto key = base64url_decode(*existing);
        if (!key || key->size() != data_key_bytes) return fail("The data key in " + path.string() + " is damaged.");
        return *key;
    }
    if (!is_missing_file(existing.error()))
        return fail("The data key in " + path.string() + " could not be read: " + existing.error().text());
    LARK_CHECK(create_private_folders(folder));
    const std::string key = random_bytes(data_key_bytes);
    if (auto written = write_file_atomically(path, base64url_encode(key)); !written)
        return fail("The data key in " + path.string() + " could not be written: " + written.error());
    return key;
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
    LARK_TRY(context->secret, load_or_create_secret(options.data_folder));
    if (!options.database.starts_with("postgres")) {
        const auto folder = std::filesystem::path(options.database).parent_path();
        if (!folder.empty()) LARK_CHECK(create_private_folders(folder));
        tighten_folder(folder.empty() ? std::filesystem::path(".") : folder);
    }
    LARK_TRY(context->database, Database::open(options.database, connections));
    LARK_TRY(context->data_key, load_or_create_data_key(options.data_folder));
    LARK_CHECK(create_private_folders(options.outbox));
    tighten_folder(options.outbox);
    {
        auto lease = context->database->lease();
        if (auto granted = grant_admins_at_start(*lease, options.admins); !granted)
            return fail("The administrators could not be set: " + granted.error());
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

std::size_t table_body_limit(const ServerLimits& limits, std::string_view table, std::string_view method) {
    constexpr std::size_t small = 64 * 1024;
    if (method != "POST" && method != "PATCH") return small;
    // A whole IP list or every tunnel of an account in one write, as the page sends them.
    if (table == "ip_entries") return 16 * 1024 * 1024;
    if (table == "sync_items") return 16 * 1024 * 1024;
    // One shared item; its text may double in size as a JSON string.
    if (table == "shared_items")
        return 2 * std::max({limits.tunnel_text_bytes, limits.shared_filter_bytes, limits.shared_ip_list_bytes}) +
               small;
    if (table == "global_filters") return 1024 * 1024;
    return small;
}

}  // namespace

std::expected<std::size_t, HttpResponse> check_request_head(ServerContext& context, const HttpRequest& request) {
    constexpr std::size_t auth_body_bytes = 64 * 1024;
    const std::string* origin = request.header("origin");
    const auto refused = [&](HttpResponse response) -> std::expected<std::size_t, HttpResponse> {
        if (origin && origin_allowed(context.cors, *origin)) add_cors_headers(response, *origin);
        std::clog << request.method << ' ' << request.path << ' ' << response.status << " (head)\n";
        return std::unexpected(std::move(response));
    };
    if (origin && !origin_allowed(context.cors, *origin))
        return refused(message_reply(403, "This page may not use the sync server."));
    if (request.method == "OPTIONS") return 0;
    const std::string& path = request.path;
    if (needs_publishable_key(path)) {
        const auto* key = request.header("apikey");
        if (!key || !constant_time_equal(*key, context.options.publishable_key))
            return refused(message_reply(401, "This request needs the app's publishable key."));
    }
    constexpr std::string_view tables_prefix = "/rest/v1/";
    if (!path.starts_with(tables_prefix)) return auth_body_bytes;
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
    return table_body_limit(context.options.limits, table, request.method);
}

HttpResponse handle_request(ServerContext& context, const HttpRequest& request) {
    const auto started = std::chrono::steady_clock::now();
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
