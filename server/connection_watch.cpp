#include "server/connection_watch.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>

#include "server/client_key.h"

namespace lark::server {

using Clock = std::chrono::steady_clock;

namespace {

void shut(WatchedConnection& watched) {
    watched.closing = true;
    if (watched.fd >= 0) ::shutdown(watched.fd, SHUT_RDWR);
}

// Bytes the client sent that nobody has read: closing the socket now would reset the connection.
bool bytes_unread(int fd) {
    int queued = 0;
    return ::ioctl(fd, SIOCINQ, &queued) == 0 && queued > 0;
}

// Whether what holds the connection up is the server: bytes the client sent wait unread in the
// socket (a head or a body), or the client has taken every reply byte handed to the socket.
bool server_behind(const WatchedConnection& watched) {
    if (watched.fd < 0) return false;
    int queued = 0;
    if (watched.phase == ConnectionPhase::replying) return ::ioctl(watched.fd, SIOCOUTQ, &queued) == 0 && queued == 0;
    return ::ioctl(watched.fd, SIOCINQ, &queued) == 0 && queued > 0;
}

}  // namespace

ConnectionWatch::~ConnectionWatch() { stop(); }

void ConnectionWatch::start() {
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void ConnectionWatch::stop() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

WatchedConnection* ConnectionWatch::watch(int fd, std::string client) {
    auto* watched = new WatchedConnection;
    watched->fd = fd;
    watched->since = Clock::now();
    std::lock_guard<std::mutex> hold(mutex_);
    if (is_ipv6_network(client)) {
        // The library's own limit counts each IPv6 address alone; this one counts the /64.
        std::size_t& open_in_network = per_network_[client];
        if (open_in_network >= limits_.connections_per_address) {
            shut(*watched);
            watched->client = std::move(client);
            watched_.push_back(watched);
            return watched;
        }
        ++open_in_network;
        watched->counted = true;
    }
    watched->client = std::move(client);
    const auto open = static_cast<std::size_t>(std::count_if(
        watched_.begin(), watched_.end(), [](const WatchedConnection* other) { return !other->closing; }));
    if (open >= limits_.connections) {
        // Full: the connection that has waited longest for a head makes room. A crowd of idle
        // connections thus never keeps a client out; when every connection is busy with a
        // request, the newcomer is the one turned away.
        WatchedConnection* oldest = watched;
        for (WatchedConnection* other : watched_)
            if (!other->closing && other->phase == ConnectionPhase::head && other->since < oldest->since)
                oldest = other;
        shut(*oldest);
    }
    watched_.push_back(watched);
    return watched;
}

bool ConnectionWatch::unwatch(WatchedConnection* watched) {
    if (!watched) return false;
    bool shut_here = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        shut_here = watched->closing;
        std::erase(watched_, watched);
        if (watched->counted) {
            const auto found = per_network_.find(watched->client);
            if (found != per_network_.end() && --found->second == 0) per_network_.erase(found);
        }
    }
    // One answered while the client may still be sending lingers; one shut for its slowness or
    // to make room does not.
    const bool linger = !shut_here && watched->fd >= 0 && (watched->request_unread || bytes_unread(watched->fd));
    delete watched;
    return linger;
}

void ConnectionWatch::enter(WatchedConnection* watched, ConnectionPhase phase) {
    std::lock_guard<std::mutex> hold(mutex_);
    watched->phase = phase;
    watched->since = Clock::now();
    watched->bytes = 0;
}

void ConnectionWatch::run() {
    const auto grace = std::chrono::seconds(limits_.head_seconds);
    const auto tick = std::chrono::milliseconds(250);
    std::unique_lock<std::mutex> hold(mutex_);
    auto last_turn = Clock::now();
    while (!stopping_) {
        changed_.wait_for(hold, tick);
        const auto now = Clock::now();
        // A turn that comes far later than asked shows a process that did not run (stopped, or
        // starved of the processor): that time is the server's, not the clients', so every
        // deadline moves by it.
        const auto overslept = now - last_turn - tick;
        last_turn = now;
        if (overslept > tick)
            for (WatchedConnection* watched : watched_) watched->since += overslept;
        for (WatchedConnection* watched : watched_) {
            if (watched->closing || watched->phase == ConnectionPhase::working) continue;
            const auto elapsed = now - watched->since;
            bool late = false;
            if (watched->phase == ConnectionPhase::head) {
                late = elapsed > grace;
            } else if (elapsed > grace) {
                // A body or a reply moves at the least rate once the first grace has passed.
                const double seconds = std::chrono::duration<double>(elapsed - grace).count();
                late = static_cast<double>(watched->bytes.load()) <
                       seconds * static_cast<double>(limits_.min_bytes_per_second);
            }
            // The event threads may be behind with this connection (busy with others, or short
            // of the processor): a client whose bytes wait to be read, or who has read all it was
            // given, is not the slow one. It is judged again once the server has caught up.
            if (late && server_behind(*watched)) late = false;
            if (late) shut(*watched);
        }
    }
}

}  // namespace lark::server
