// larkspan-sync-server: the account back-end of Larkspan. See usage_text() for the options.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "server/http_server.h"
#include "server/server_options.h"
#include "server/sync_server.h"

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
    HttpServer server([&](const lark::server::HttpRequest& request) { return handle_request(server_context, request); },
                      HttpServerLimits{});
    const auto port = server.start(options->host, options->port);
    if (!port) {
        std::cerr << port.error() << "\n";
        return 1;
    }
    if (!public_address_given)
        server_context.options.public_address = "http://" + options->host + ":" + std::to_string(*port);
    std::printf("listening on %s:%u\n", options->host.c_str(), static_cast<unsigned>(*port));
    std::fflush(stdout);

    int received = 0;
    sigwait(&stop_signals, &received);
    // Requests in progress finish and answer; then the database closes with every write kept.
    server.stop();
    context->reset();
    std::fprintf(stderr, "stopped\n");
    return 0;
}
