#pragma once
// The listening socket and its connections, on GNU libmicrohttpd: a few event threads read and
// write every connection (epoll), a fixed pool of workers runs the requests. Limits on
// connections in all and per address (per /64 for IPv6), a timeout for silent connections, a refusal read from
// the head before any body byte, and HTTPS when certificate and key are given. An answer to be
// held back waits in a list, not in a worker. stop() lets every request in progress finish and
// answer (held answers at once), then ends every thread.
//
// Against clients that hold connections without using them: a whole request head must arrive
// within a deadline (which does not restart with each byte), a body and a reply must move at a
// least rate, and a connection that comes when all are taken pushes out the oldest one still
// waiting for its head. Only the client's slowness counts: time the server did not run, and a
// connection whose sent bytes wait unread (or whose reply was all taken), are not held against it. Replies waiting to
// be read count against one budget of bytes for the whole server; a read that would pass it is answered 503 at once.
// A connection answered before its request was read to the end is closed without a reset (see
// lingering_close.h), so that a client still sending its body reads the answer.
//
// Requests that wait on slow shared work (password hashes, the attempts' writer) may be given a
// lane of their own: a bounded queue of suspended connections served by workers of its own, so
// that a crowd of them never holds the workers every other request runs on.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/result.h"
#include "server/client_turns.h"
#include "server/http_message.h"
#include "server/lingering_close.h"

struct MHD_Daemon;

namespace lark::server {

// Sees each piece of a body as it arrives; a refusal stops the reading (the rest is discarded).
using BodyWatch = std::function<std::optional<HttpResponse>(std::string_view piece)>;

// What the head allows: the most body bytes its route takes, and what watches the body, if any.
struct BodyAllowance {
    std::size_t limit = 0;
    BodyWatch watch;
};

// From the request's head alone: a refusal, or what body it may have.
using HeadCheck = std::function<std::expected<BodyAllowance, HttpResponse>(const HttpRequest&)>;
using RequestHandler = std::function<HttpResponse(const HttpRequest&)>;
// Adds to an answer this layer makes itself (busy, too large, malformed) what the routes' own
// answers carry, such as the headers that let the calling page read it.
using RefusalDress = std::function<void(const HttpRequest&, HttpResponse&)>;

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
    // After an answer given before the request was read to the end: what the client still sends
    // is read and dropped for this long, up to this many bytes, on this many connections at once.
    int linger_seconds = 10;
    std::size_t linger_bytes = 16 << 20;
    std::size_t lingering_connections = 128;
};

// Which requests go to the slow lane, how many workers serve it, and how many requests it holds
// (waiting and running), and once half of them are taken at most `per_client` of one client (an
// address, an IPv6 /64; 0: no share); one that finds it full, or its client at its share, is
// answered at once with `full`'s answer. The lane takes its clients in turn, one request each.
struct SlowLane {
    std::function<bool(const HttpRequest&)> takes;
    std::size_t workers = 1;
    std::size_t admitted = 1;
    std::size_t per_client = 0;
    RequestHandler full;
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
    void give_slow_lane(SlowLane lane) {
        lane_turns_ = ClientTurns<Pending*>(lane.admitted, lane.per_client);
        lane_ = std::move(lane);
    }

    // Used by the library's callbacks.
    struct Pending;
    struct Watched;
    enum class Phase { head, body, working, replying };
    Watched* watch(int fd, std::string network);
    void unwatch(Watched* watched);
    void enter(Watched* watched, Phase phase);
    bool reply_fits(const HttpRequest& request);
    void reply_queued(std::size_t bytes);
    void reply_sent(std::size_t bytes);
    void arrived();
    bool stopping();
    // Whether the request may run: false when it belongs to the slow lane and the lane is full.
    bool admit(Pending* pending);
    HttpResponse lane_full(const HttpRequest& request) const;
    void dispatch(Pending* pending);
    void forget(Pending* pending);
    const HeadCheck& check_head() const { return check_head_; }
    HttpResponse dressed(const HttpRequest& request, HttpResponse refusal) const;
    std::size_t max_body_bytes() const { return limits_.max_body_bytes; }

private:
    void work();
    void work_slow_lane();
    HttpResponse answer(const HttpRequest& request);
    // Sends the answer the handler gave, or holds it for its time (then true).
    bool settle(Pending* pending, std::unique_lock<std::mutex>& hold);
    void watch_deadlines();
    bool runnable(const Pending* pending) const;
    bool turned_away(const Pending* pending) const;

    HeadCheck check_head_;
    RequestHandler handler_;
    RefusalDress dress_;
    HttpServerLimits limits_;
    std::optional<TlsFiles> tls_;
    MHD_Daemon* daemon_ = nullptr;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable changed_;  // wakes a worker
    std::condition_variable drained_;  // wakes stop() when the last request has answered
    std::deque<Pending*> queue_;
    // The slow lane: its queue (which counts the requests it holds, waiting or running, per
    // client) and its workers.
    SlowLane lane_;
    ClientTurns<Pending*> lane_turns_;
    std::condition_variable lane_changed_;
    std::vector<std::thread> lane_workers_;
    std::multimap<std::chrono::steady_clock::time_point, Pending*> held_;  // answers to send at a time
    std::size_t alive_ = 0;   // requests whose head arrived and whose answer is not yet sent
    bool releasing_ = false;  // stopping: held answers go at once
    bool stopping_ = false;
    std::size_t replies_in_flight_ = 0;  // bytes of replies handed to the library and not yet freed
    std::size_t reserved_ = 0;           // bytes set aside for reads whose replies are being built

    // The connections and their deadlines, kept by their own thread.
    std::mutex watch_mutex_;
    std::condition_variable watch_changed_;
    std::vector<Watched*> watched_;
    std::map<std::string, std::size_t> per_network_;  // open connections of each IPv6 /64
    std::thread watchdog_;
    bool watch_stopping_ = false;

    LingeringClose lingering_;
};

}  // namespace lark::server
