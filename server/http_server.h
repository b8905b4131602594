#pragma once
// The listening socket and its connections, on GNU libmicrohttpd: a few event threads read and
// write every connection (epoll), a fixed pool of workers runs the requests (request_pool.h).
// This is the glue between the library and the pieces that keep the connections in check:
// limits on connections in all and per client, and deadlines (connection_watch.h); a refusal
// read from the head before any body byte; one budget of request bodies in flight, for which a
// request waits at its head (request_room.h); one budget of replies in flight (reply_budget.h);
// a lane of its own for slow requests (slow_lane.h); and HTTPS when certificate and key are given.
// stop() lets every request in progress finish and answer (held answers at once), then ends
// every thread.
//
// A connection answered before its request was read to the end is closed without a reset (see
// lingering_close.h), so that a client still sending its body reads the answer.
#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "server/connection_watch.h"
#include "server/http_handlers.h"
#include "server/http_message.h"
#include "server/lingering_close.h"
#include "server/reply_budget.h"
#include "server/request_pool.h"
#include "server/request_room.h"
#include "server/slow_lane.h"

struct MHD_Daemon;

namespace lark::server {

struct HttpServerLimits {
    std::size_t connections = 1024;
    std::size_t connections_per_address = 32;
    int connection_timeout_seconds = 30;
    std::size_t workers = 8;
    std::size_t max_body_bytes = 16 * 1024 * 1024;   // the largest body any route takes
    int head_seconds = 10;                           // a request head arrives whole within this
    std::size_t min_bytes_per_second = 4096;         // a body or reply, past the first head_seconds
    std::size_t replies_in_flight_bytes = 96 << 20;  // replies built and not yet read, all together
    std::size_t reply_reserve_bytes = 8 << 20;       // set aside for a read while its reply is built
    // Request bodies read or worked on, all together; bodies of up to small_body_bytes have a
    // budget of their own, so that a small request never waits behind large ones.
    std::size_t requests_in_flight_bytes = 16 << 20;
    std::size_t small_body_bytes = 64 << 10;
    std::size_t small_bodies_in_flight_bytes = 8 << 20;
    // After an answer given before the request was read to the end: what the client still sends
    // is read and dropped for this long, up to this many bytes, on this many connections at once.
    int linger_seconds = 10;
    std::size_t linger_bytes = 16 << 20;
    std::size_t lingering_connections = 128;
};

struct TlsFiles {
    std::string certificate_pem;
    std::string key_pem;
};

class HttpServer {
public:
    HttpServer(HeadCheck check_head, RequestHandler handler, HttpServerLimits limits,
               std::optional<TlsFiles> tls = std::nullopt);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds host:port (an IPv4 or IPv6 address; port 0 picks a free one) and starts accepting.
    // Gives the bound port.
    Result<std::uint16_t> start(const std::string& host, std::uint16_t port);
    void stop();
    // Set before start().
    void dress_own_refusals(RefusalDress dress) { dress_ = std::move(dress); }
    // Set before start(); without it every request runs on the general workers.
    void give_slow_lane(SlowLane lane) { lane_.configure(std::move(lane)); }

private:
    // The library's callbacks (http_server.cpp).
    struct Glue;
    friend struct Glue;

    HttpResponse answer(const HttpRequest& request);
    HttpResponse dressed(const HttpRequest& request, HttpResponse refusal) const;

    HeadCheck check_head_;
    RequestHandler handler_;
    RefusalDress dress_;
    HttpServerLimits limits_;
    std::optional<TlsFiles> tls_;
    MHD_Daemon* daemon_ = nullptr;
    ReplyBudget replies_;
    RequestRoom room_;
    RequestRoom small_room_;
    RequestPool pool_;
    SlowLaneWorkers lane_;
    ConnectionWatch watch_;
    LingeringClose lingering_;
};

}  // namespace lark::server
