// larkspan-sync-server: the account back-end of Larkspan. See usage_text() for the options.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "server/http_server.h"
#include "server/server_options.h"
#include "server/sync_server.h"
#include "server/tls_check.h"

int main(int argc, char** argv) {
    using namespace lark::server;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::cout << usage_text();
        return 0;
    }
    auto options = parse_server_options(arguments);
    if (!options) {
        std::cerr << options.error() << "\n" << usage_text();
        return 2;
    }
    // Large blocks (a password hash takes 19 MiB) are mapped for each use and given back at once;
    // left to itself the allocator would keep them in each thread's heap after a burst.
    ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);  // NOLINT(concurrency-mt-unsafe): no other thread runs yet
    // Every connection is a descriptor: take all the system allows this process.
    rlimit descriptors{};
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0) {
        descriptors.rlim_cur = descriptors.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &descriptors);
    }
    // The database, its journal, the secret and the mail files are the server's alone.
    ::umask(077);
    // SIGTERM and SIGINT are taken by sigwait below, never by a handler in another thread.
    // A parent may have left them ignored, and an ignored signal never reaches sigwait.
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    const bool public_address_given =
        !options->public_address.empty() &&
        std::find(arguments.begin(), arguments.end(), "--public-address") != arguments.end();
    const std::size_t connections = std::max(4u, std::min(32u, std::thread::hardware_concurrency() * 2));
    auto context = make_server_context(*options, connections);
    if (!context) {
        std::cerr << context.error() << "\n";
        return 1;
    }
    ServerContext& server_context = **context;
    std::optional<TlsFiles> tls;
    if (!options->tls_certificate.empty()) {
        auto certificate = lark::read_whole_file(options->tls_certificate);
        auto key = lark::read_whole_file(options->tls_key);
        if (!certificate || !key) {
            std::cerr << "The TLS certificate or key could not be read: "
                      << (!certificate ? certificate.error().text() : key.error().text()) << "\n";
            return 1;
        }
        // A pair that cannot work ends the start with its cause, before any socket is opened.
        auto warnings = check_tls_files(*certificate, *key);
        if (!warnings) {
            std::cerr << warnings.error() << "\n";
            return 1;
        }
        for (const auto& warning : *warnings) std::cerr << warning << "\n";
        tls = TlsFiles{std::move(*certificate), std::move(*key)};
    }
    const ServerLimits& limits = options->limits;
    HttpServerLimits http_limits{limits.connections, limits.connections_per_address, limits.connection_timeout_seconds,
                                 connections};
    http_limits.head_seconds = limits.head_seconds;
    http_limits.min_bytes_per_second = limits.min_bytes_per_second;
    http_limits.replies_in_flight_bytes = limits.replies_in_flight_bytes;
    http_limits.requests_in_flight_bytes = limits.requests_in_flight_bytes;
    // A read sets aside room for the largest reply it may build.
    http_limits.reply_reserve_bytes = limits.reply_bytes;
    HttpServer server([&](const HttpRequest& request) { return check_request_head(server_context, request); },
                      [&](const HttpRequest& request) { return handle_request(server_context, request); }, http_limits,
                      std::move(tls));
    server.give_slow_lane(password_lane(server_context));
    server.dress_own_refusals(
        [&](const HttpRequest& request, HttpResponse& response) { dress_refusal(server_context, request, response); });
    const auto port = server.start(options->host, options->port);
    if (!port) {
        std::cerr << port.error() << "\n";
        return 1;
    }
    if (!public_address_given)
        server_context.options.public_address = std::string(options->tls_certificate.empty() ? "http" : "https") +
                                                "://" + address_text(options->host, *port);
    std::printf("listening on %s\n", address_text(options->host, *port).c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stop_signals, &received);
    // Requests in progress finish and answer; then the database closes with every write kept.
    server.stop();
    context->reset();
    std::fprintf(stderr, "stopped\n");
    return 0;
}
