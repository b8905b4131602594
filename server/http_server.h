#pragma once
// The listening socket and its connections: HTTP/1.1 with keep-alive, one thread per
// connection, bodies capped, idle and slow connections closed. stop() lets every request in
// progress finish and answer, then ends every thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/result.h"
#include "server/http_message.h"

namespace lark::server {

using RequestHandler = std::function<HttpResponse(const HttpRequest&)>;

struct HttpServerLimits {
    std::size_t max_body_bytes = 16 * 1024 * 1024;
    std::size_t max_connections = 512;
    int idle_timeout_ms = 30'000;     // between requests on a kept connection
    int request_timeout_ms = 30'000;  // for the whole of one request to arrive
};

class HttpServer {
public:
    HttpServer(RequestHandler handler, HttpServerLimits limits);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds host:port (port 0 picks a free one) and starts accepting. Gives the bound port.
    Result<std::uint16_t> start(const std::string& host, std::uint16_t port);
    void stop();

private:
    struct Connection;
    void accept_loop();
    void serve(Connection& connection);
    void reap_finished();

    RequestHandler handler_;
    HttpServerLimits limits_;
    int listener_ = -1;
    int stop_event_ = -1;
    std::thread acceptor_;
    std::mutex connections_mutex_;
    std::list<std::unique_ptr<Connection>> connections_;
    std::atomic<bool> stopping_{false};
};

}  // namespace lark::server
