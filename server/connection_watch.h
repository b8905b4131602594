#pragma once
// Every open connection, from its accept to its close, under its own thread: what it waits for
// and since when. Against clients that hold connections without using them: a whole request head
// must arrive within a deadline (which does not restart with each byte), a body and a reply must
// move at a least rate, and a connection that comes when all are taken pushes out the oldest one
// still waiting for its head. Only the client's slowness counts: time the server did not run, and
// a connection whose sent bytes wait unread (or whose reply was all taken), are not held against
// it. IPv6 clients are counted per /64 against the per-address limit (the HTTP library counts
// each IPv4 address itself).
//
// A connection is ended by shutting its socket; the HTTP library sees that at its next turn and
// closes it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lark::server {

enum class ConnectionPhase { head, body, working, replying };

struct WatchLimits {
    std::size_t connections = 1024;
    std::size_t connections_per_address = 32;
    int head_seconds = 10;                    // a request head arrives whole within this
    std::size_t min_bytes_per_second = 4096;  // a body or reply, past the first head_seconds
};

// One connection as the watch sees it.
struct WatchedConnection {
    int fd = -1;
    std::string client;    // its client_key()
    bool counted = false;  // counted in its /64's connections
    ConnectionPhase phase = ConnectionPhase::head;
    std::chrono::steady_clock::time_point since;
    std::atomic<std::size_t> bytes{0};  // body bytes read, or reply bytes sent, in this phase
    bool closing = false;               // shut down by the watch; the library closes it
    // Answered before its request was read to the end: the client may still be sending.
    std::atomic<bool> request_unread{false};
};

class ConnectionWatch {
public:
    explicit ConnectionWatch(WatchLimits limits) : limits_(limits) {}
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    void start();
    void stop();
    // A new connection; one past its /64's limit is shut at once.
    WatchedConnection* watch(int fd, std::string client);
    // The connection's end. True when the client may still be sending (its socket then deserves
    // a lingering close rather than a reset); false for one the watch shut itself.
    bool unwatch(WatchedConnection* watched);
    // The connection starts a new phase: its deadline starts again.
    void enter(WatchedConnection* watched, ConnectionPhase phase);

private:
    void run();

    WatchLimits limits_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<WatchedConnection*> watched_;
    std::map<std::string, std::size_t> per_network_;  // open connections of each IPv6 /64
    std::thread thread_;
    bool stopping_ = false;
};

}  // namespace lark::server
