#include "server/http_server.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <iostream>

#include "common/ascii.h"
#include "server/client_key.h"

namespace lark::server {

using Clock = std::chrono::steady_clock;

// One connection, from its accept to its close: what it is waiting for and since when.
struct HttpServer::Watched {
    int fd = -1;
    std::string network;  // an IPv6 client's /64, counted against the per-address limit; or empty
    Phase phase = Phase::head;
    Clock::time_point since;
    std::atomic<std::size_t> bytes{0};  // body bytes read, or reply bytes sent, in this phase
    bool closing = false;               // shut down by the watchdog; the library closes it
    // Answered before its request was read to the end: the client may still be sending.
    std::atomic<bool> request_unread{false};
};

// One request from its head to its answer.
struct HttpServer::Pending {
    HttpServer* server = nullptr;
    MHD_Connection* connection = nullptr;
    Watched* watched = nullptr;
    HttpRequest request;
    std::size_t body_limit = 0;
    BodyWatch body_watch;
    bool too_large = false;
    bool dispatched = false;
    bool reserved = false;  // holds reply_reserve_bytes of the reply budget while it runs
    bool slow = false;      // runs in the slow lane
    std::optional<HttpResponse> response;
};

namespace {

constexpr const char* too_large_text = R"({"message":"The request is too large."})";
constexpr int stop_grace_seconds = 30;
constexpr std::size_t reply_block_bytes = 16 * 1024;
constexpr std::size_t whole_reply_bytes = 64 * 1024;

// A reply's text, handed to the library piece by piece: the library copies from it only what
// the connection can take, and each piece shows how far the client has read.
struct ReplyText {
    std::string text;
    HttpServer* server = nullptr;
    HttpServer::Watched* watched = nullptr;
};

ssize_t read_reply(void* cls, std::uint64_t position, char* buffer, std::size_t room) {
    auto* reply = static_cast<ReplyText*>(cls);
    if (position >= reply->text.size()) return MHD_CONTENT_READER_END_OF_STREAM;
    const std::size_t count = std::min<std::size_t>(room, reply->text.size() - position);
    std::copy_n(reply->text.data() + position, count, buffer);
    if (reply->watched) reply->watched->bytes = position + count;
    return static_cast<ssize_t>(count);
}

void free_reply(void* cls) {
    auto* reply = static_cast<ReplyText*>(cls);
    reply->server->reply_sent(reply->text.size());
    delete reply;
}

HttpServer::Watched* watched_of(MHD_Connection* connection) {
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<HttpServer::Watched*>(info->socket_context) : nullptr;
}

// Hands a reply to the library; from here until the client has read it (or gone), its bytes
// count against the server's budget of replies in flight.
MHD_Result queue(HttpServer* server, MHD_Connection* connection, HttpResponse reply) {
    auto* text = new ReplyText{std::move(reply.body), server, watched_of(connection)};
    server->reply_queued(text->text.size());
    // A short reply goes to the library whole, so that it sends head and body in one write; read
    // piece by piece, the head and each piece go out in writes of their own, which cost the
    // server more wakeups and the client more packets for every request.
    const bool whole = text->text.size() <= whole_reply_bytes;
    MHD_Response* response =
        whole ? MHD_create_response_from_buffer_with_free_callback_cls(text->text.size(), text->text.data(),
                                                                       &free_reply, text)
              : MHD_create_response_from_callback(text->text.size(), reply_block_bytes, &read_reply, text, &free_reply);
    if (!response) {
        free_reply(text);
        return MHD_NO;
    }
    if (text->watched) {
        server->enter(text->watched, HttpServer::Phase::replying);
        // The socket's buffer takes a short reply at once, so it counts as sent for the least
        // rate; its bytes stay in the budget of replies in flight until the library frees them.
        if (whole) text->watched->bytes = text->text.size();
    }
    if (!reply.content_type.empty() && reply.status != 204)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.content_type.c_str());
    for (const auto& [name, value] : reply.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    return queued;
}

HttpResponse refusal(int status, const char* body) {
    HttpResponse reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

HttpResponse busy() {
    HttpResponse reply = refusal(503, R"({"message":"The sync server is busy. Try again in a few seconds."})");
    reply.headers.emplace_back("Retry-After", "5");
    return reply;
}

// The raw target of the request line, before the library decodes anything: the routes read the
// query with their own decoding.
void* on_uri(void* cls, const char* uri, MHD_Connection* connection) {
    auto* pending = new HttpServer::Pending;
    pending->server = static_cast<HttpServer*>(cls);
    pending->server->arrived();
    pending->connection = connection;
    pending->watched = watched_of(connection);
    const std::string_view target(uri);
    const auto question = target.find('?');
    pending->request.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) pending->request.query = std::string(target.substr(question + 1));
    return pending;
}

MHD_Result add_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* request = static_cast<HttpRequest*>(cls);
    request->headers.emplace_back(lower_ascii(key), value ? value : "");
    return MHD_YES;
}

std::string peer_address(MHD_Connection* connection) {
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr) return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (info->client_addr->sa_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr, text, sizeof text);
    } else if (info->client_addr->sa_family == AF_INET6) {
        const in6_addr& address = reinterpret_cast<const sockaddr_in6*>(info->client_addr)->sin6_addr;
        // An IPv4 client of a socket that takes both families is its IPv4 address, so that it
        // counts (and is logged) the same on either socket.
        if (IN6_IS_ADDR_V4MAPPED(&address)) ::inet_ntop(AF_INET, &address.s6_addr[12], text, sizeof text);
        else ::inet_ntop(AF_INET6, &address, text, sizeof text);
    }
    return text;
}

std::size_t count_headers(const HttpRequest& request, std::string_view name) {
    return static_cast<std::size_t>(std::count_if(request.headers.begin(), request.headers.end(),
                                                  [&](const auto& header) { return header.first == name; }));
}

// A head that two readers could frame differently (a proxy in front and this server): refused,
// and the connection closed after the answer, so that nothing after it is read as a request.
// The library refuses the rest of such heads itself (see the discipline level in start()).
std::optional<HttpResponse> ambiguous_head(const HttpRequest& request, std::string_view version) {
    // The library reads any other HTTP/1.x as 1.1; a reader that does not may frame it otherwise.
    if (version != MHD_HTTP_VERSION_1_0 && version != MHD_HTTP_VERSION_1_1) {
        HttpResponse reply = refusal(505, R"({"message":"Only HTTP/1.0 and HTTP/1.1 are served."})");
        reply.headers.emplace_back("Connection", "close");
        return reply;
    }
    const char* problem = nullptr;
    if (count_headers(request, "content-length") > 1)
        problem = R"({"message":"The request has more than one Content-Length."})";
    else if (count_headers(request, "host") > 1) problem = R"({"message":"The request has more than one Host."})";
    else if (version == MHD_HTTP_VERSION_1_1 && count_headers(request, "host") == 0)
        problem = R"({"message":"An HTTP/1.1 request needs a Host."})";
    if (!problem) return std::nullopt;
    HttpResponse reply = refusal(400, problem);
    reply.headers.emplace_back("Connection", "close");
    return reply;
}

// Whether the head announces a body: one answered from the head leaves it unread.
bool declares_body(const HttpRequest& request) {
    if (request.header("transfer-encoding")) return true;
    const auto* length = request.header("content-length");
    return length && std::any_of(length->begin(), length->end(), [](char c) { return c >= '1' && c <= '9'; });
}

MHD_Result on_request(void* cls, MHD_Connection* connection, const char*, const char* method, const char* version,
                      const char* upload_data, size_t* upload_data_size, void** state) {
    auto* server = static_cast<HttpServer*>(cls);
    auto* pending = static_cast<HttpServer::Pending*>(*state);
    if (!pending) return MHD_NO;
    if (pending->request.method.empty()) {
        // The head: everything that can be refused without the body is refused here, so that
        // no body byte of such a request is read.
        if (pending->watched) server->enter(pending->watched, HttpServer::Phase::body);
        pending->request.method = method;
        pending->request.peer = peer_address(connection);
        MHD_get_connection_values(connection, MHD_HEADER_KIND, add_header, &pending->request);
        // Any answer from here on goes before the body; the library then closes the connection.
        if (pending->watched && declares_body(pending->request)) pending->watched->request_unread = true;
        if (auto refused = ambiguous_head(pending->request, version ? version : ""))
            return queue(server, connection, server->dressed(pending->request, std::move(*refused)));
        const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; };
        if (std::any_of(pending->request.path.begin(), pending->request.path.end(), blank) ||
            std::any_of(pending->request.query.begin(), pending->request.query.end(), blank) ||
            !pending->request.path.starts_with('/'))
            return queue(
                server, connection,
                server->dressed(pending->request, refusal(400, R"({"message":"The request line is malformed."})")));
        if (pending->request.header("transfer-encoding"))
            return queue(
                server, connection,
                server->dressed(pending->request,
                                refusal(400, R"({"message":"Send the body with its length, not in chunks."})")));
        // A body larger than any route takes is refused before anything else.
        const auto* length = pending->request.header("content-length");
        const bool digits = length && !length->empty() && length->size() <= 18 &&
                            std::all_of(length->begin(), length->end(), [](char c) { return c >= '0' && c <= '9'; });
        if (length && (!digits || std::stoull(*length) > server->max_body_bytes()))
            return queue(server, connection, server->dressed(pending->request, refusal(413, too_large_text)));
        auto verdict = server->check_head()(pending->request);
        if (!verdict) return queue(server, connection, std::move(verdict.error()));
        pending->body_limit = verdict->limit;
        pending->body_watch = std::move(verdict->watch);
        if (length && std::stoull(*length) > pending->body_limit)
            return queue(server, connection, server->dressed(pending->request, refusal(413, too_large_text)));
        if (pending->watched) pending->watched->request_unread = false;
        return MHD_YES;
    }
    if (*upload_data_size > 0) {
        // The length was checked against the limit; this guards a body that would pass it anyway.
        if (pending->request.body.size() + *upload_data_size > pending->body_limit) pending->too_large = true;
        if (!pending->too_large && !pending->response && pending->body_watch) {
            pending->response = pending->body_watch(std::string_view(upload_data, *upload_data_size));
            if (pending->response) std::string().swap(pending->request.body);
        }
        if (!pending->too_large && !pending->response) pending->request.body.append(upload_data, *upload_data_size);
        if (pending->watched) pending->watched->bytes += *upload_data_size;
        *upload_data_size = 0;
        return MHD_YES;
    }
    if (pending->too_large)
        return queue(server, connection, server->dressed(pending->request, refusal(413, too_large_text)));
    if (pending->response) return queue(server, connection, std::move(*pending->response));
    if (!pending->dispatched) {
        if (server->stopping())
            return queue(
                server, connection,
                server->dressed(pending->request,
                                refusal(503, R"({"message":"The sync server is stopping. Try again later."})")));
        // A read whose reply could not be held now is turned away before any work is done.
        if (!server->reply_fits(pending->request))
            return queue(server, connection, server->dressed(pending->request, busy()));
        if (!server->admit(pending))
            return queue(server, connection, server->dressed(pending->request, server->lane_full(pending->request)));
        pending->dispatched = true;
        if (pending->watched) server->enter(pending->watched, HttpServer::Phase::working);
        MHD_suspend_connection(connection);
        server->dispatch(pending);
    }
    return MHD_YES;
}

void on_completed(void* cls, MHD_Connection* connection, void** state, MHD_RequestTerminationCode code) {
    auto* server = static_cast<HttpServer*>(cls);
    auto* pending = static_cast<HttpServer::Pending*>(*state);
    auto* watched = watched_of(connection);
    // A head the library refused itself (a malformed length, say) never reached on_request: its
    // answer went before whatever followed the head.
    if (pending && pending->request.method.empty() && code == MHD_REQUEST_TERMINATED_WITH_ERROR && watched)
        watched->request_unread = true;
    if (pending) server->forget(pending);
    *state = nullptr;
    // A connection kept open waits for its next head under the same deadline as a new one.
    if (watched) server->enter(watched, HttpServer::Phase::head);
}

// The network an IPv6 client holds: one client is given a whole /64, so its 2^64 addresses count
// as one. Empty for IPv4 (and IPv4 through an IPv6 socket), which the library counts per address.
std::string ipv6_network(MHD_Connection* connection) {
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr || info->client_addr->sa_family != AF_INET6) return {};
    const in6_addr& address = reinterpret_cast<const sockaddr_in6*>(info->client_addr)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&address)) return {};
    return std::string(reinterpret_cast<const char*>(address.s6_addr), 8);
}

void on_connection(void* cls, MHD_Connection* connection, void** socket_context, MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<HttpServer*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        // Read before the next MHD_get_connection_info(): the library answers every kind in the
        // same place, so a later call overwrites this one's answer.
        const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const int fd = info ? info->connect_fd : -1;
        *socket_context = server->watch(fd, ipv6_network(connection));
    } else {
        server->unwatch(static_cast<HttpServer::Watched*>(*socket_context));
        *socket_context = nullptr;
    }
}

// Only suites with forward secrecy and an AEAD cipher: no RSA key exchange, no CBC, no SHA-1.
constexpr const char* tls_priorities =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-RSA:-DHE-RSA:-DHE-DSS:-CIPHER-ALL:+AES-256-GCM:+AES-128-GCM:"
    "+CHACHA20-POLY1305:-MAC-ALL:+AEAD";

}  // namespace

HttpServer::HttpServer(HeadCheck check_head, RequestHandler handler, HttpServerLimits limits,
                       std::optional<TlsFiles> tls)
    : check_head_(std::move(check_head)),
      handler_(std::move(handler)),
      limits_(limits),
      tls_(std::move(tls)),
      lingering_(LingerLimits{limits.lingering_connections, std::chrono::seconds(limits.linger_seconds),
                              limits.linger_bytes}) {}

HttpServer::~HttpServer() { stop(); }

HttpResponse HttpServer::dressed(const HttpRequest& request, HttpResponse refusal) const {
    if (dress_) dress_(request, refusal);
    return refusal;
}

Result<std::uint16_t> HttpServer::start(const std::string& host, std::uint16_t port) {
    sockaddr_in address4{};
    sockaddr_in6 address6{};
    const sockaddr* address = nullptr;
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    if (::inet_pton(AF_INET, host.c_str(), &address4.sin_addr) == 1) {
        address4.sin_family = AF_INET;
        address4.sin_port = htons(port);
        address = reinterpret_cast<const sockaddr*>(&address4);
    } else if (::inet_pton(AF_INET6, host.c_str(), &address6.sin6_addr) == 1) {
        address6.sin6_family = AF_INET6;
        address6.sin6_port = htons(port);
        address = reinterpret_cast<const sockaddr*>(&address6);
        // "::" takes IPv4 clients too; any other IPv6 address only its own family.
        flags |= IN6_IS_ADDR_UNSPECIFIED(&address6.sin6_addr) ? MHD_USE_DUAL_STACK : MHD_USE_IPv6;
    } else {
        return fail("The listen address " + host + " is neither an IPv4 nor an IPv6 address.");
    }
    if (tls_ && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES)
        return fail("This build of libmicrohttpd cannot serve HTTPS.");
    LARK_CHECK(lingering_.start());
    for (std::size_t i = 0; i < std::max<std::size_t>(limits_.workers, 1); ++i)
        workers_.emplace_back([this] { work(); });
    if (lane_.takes)
        for (std::size_t i = 0; i < std::max<std::size_t>(lane_.workers, 1); ++i)
            lane_workers_.emplace_back([this] { work_slow_lane(); });
    watchdog_ = std::thread([this] { watch_deadlines(); });
    if (tls_) flags |= MHD_USE_TLS;
    // The library's own cap sits above the budget: a connection past the budget is let in and
    // pushes out the oldest one still waiting for its head (see watch()).
    const std::size_t hard_cap = limits_.connections + limits_.connections / 2 + 16;
    // Two event threads read and write every connection; the workers do the rest.
    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_SOCK_ADDR, 0, const_cast<sockaddr*>(address)},
        {MHD_OPTION_LISTENING_ADDRESS_REUSE, 1, nullptr},
        {MHD_OPTION_THREAD_POOL_SIZE, 2, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(hard_cap), nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<intptr_t>(limits_.connections_per_address), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, limits_.connection_timeout_seconds, nullptr},
        {MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024, nullptr},
        // The stricter of the levels within the HTTP standard: whitespace before a colon or in a
        // name, a folded line, a bare LF and a length beside chunks are each refused with a 400
        // and a close, not read one way of several.
        {MHD_OPTION_CLIENT_DISCIPLINE_LVL, 1, nullptr},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&on_uri), this},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&on_completed), this},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&on_connection), this},
    };
    if (tls_) {
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, tls_->certificate_pem.data()});
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, tls_->key_pem.data()});
        options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(tls_priorities)});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &on_request, this, MHD_OPTION_ARRAY, options.data(),
                               MHD_OPTION_END);
    if (!daemon_) {
        stop();
        return fail("The server could not listen on " + host + ":" + std::to_string(port) + ".");
    }
    const auto* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    return info ? info->port : port;
}

HttpServer::Watched* HttpServer::watch(int fd, std::string network) {
    auto* watched = new Watched;
    watched->fd = fd;
    watched->since = Clock::now();
    std::lock_guard<std::mutex> hold(watch_mutex_);
    if (!network.empty()) {
        // The library's own limit counts each IPv6 address alone; this one counts the /64.
        std::size_t& open_in_network = per_network_[network];
        if (open_in_network >= limits_.connections_per_address) {
            watched->closing = true;
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
            watched_.push_back(watched);
            return watched;
        }
        ++open_in_network;
        watched->network = std::move(network);
    }
    const auto open = static_cast<std::size_t>(
        std::count_if(watched_.begin(), watched_.end(), [](const Watched* other) { return !other->closing; }));
    if (open >= limits_.connections) {
        // Full: the connection that has waited longest for a head makes room. A crowd of idle
        // connections thus never keeps a client out; when every connection is busy with a
        // request, the newcomer is the one turned away.
        Watched* oldest = watched;
        for (Watched* other : watched_)
            if (!other->closing && other->phase == Phase::head && other->since < oldest->since) oldest = other;
        oldest->closing = true;
        if (oldest->fd >= 0) ::shutdown(oldest->fd, SHUT_RDWR);
    }
    watched_.push_back(watched);
    return watched;
}

namespace {

// Bytes the client sent that nobody has read: closing the socket now would reset the connection.
bool bytes_unread(int fd) {
    int queued = 0;
    return ::ioctl(fd, SIOCINQ, &queued) == 0 && queued > 0;
}

}  // namespace

void HttpServer::unwatch(Watched* watched) {
    if (!watched) return;
    bool shut_here = false;
    {
        std::lock_guard<std::mutex> hold(watch_mutex_);
        shut_here = watched->closing;
        std::erase(watched_, watched);
        if (!watched->network.empty()) {
            const auto found = per_network_.find(watched->network);
            if (found != per_network_.end() && --found->second == 0) per_network_.erase(found);
        }
    }
    // The library closes its descriptor right after this. A connection it answered while the
    // client may still be sending is taken over instead, so that the answer is not reset under
    // the client; one shut for its slowness or to make room is not.
    if (!shut_here && watched->fd >= 0 && (watched->request_unread || bytes_unread(watched->fd)))
        lingering_.take(watched->fd);
    delete watched;
}

void HttpServer::enter(Watched* watched, Phase phase) {
    std::lock_guard<std::mutex> hold(watch_mutex_);
    watched->phase = phase;
    watched->since = Clock::now();
    watched->bytes = 0;
}

namespace {

// Whether what holds the connection up is the server: bytes the client sent wait unread in the
// socket (a head or a body), or the client has taken every reply byte handed to the socket.
bool server_behind(const HttpServer::Watched& watched, HttpServer::Phase phase) {
    if (watched.fd < 0) return false;
    int queued = 0;
    if (phase == HttpServer::Phase::replying) return ::ioctl(watched.fd, SIOCOUTQ, &queued) == 0 && queued == 0;
    return ::ioctl(watched.fd, SIOCINQ, &queued) == 0 && queued > 0;
}

}  // namespace

void HttpServer::watch_deadlines() {
    const auto grace = std::chrono::seconds(limits_.head_seconds);
    const auto tick = std::chrono::milliseconds(250);
    std::unique_lock<std::mutex> hold(watch_mutex_);
    auto last_turn = Clock::now();
    while (!watch_stopping_) {
        watch_changed_.wait_for(hold, tick);
        const auto now = Clock::now();
        // A turn that comes far later than asked shows a process that did not run (stopped, or
        // starved of the processor): that time is the server's, not the clients', so every
        // deadline moves by it.
        const auto overslept = now - last_turn - tick;
        last_turn = now;
        if (overslept > tick)
            for (Watched* watched : watched_) watched->since += overslept;
        for (Watched* watched : watched_) {
            if (watched->closing || watched->phase == Phase::working) continue;
            const auto elapsed = now - watched->since;
            bool late = false;
            if (watched->phase == Phase::head) {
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
            if (late && server_behind(*watched, watched->phase)) late = false;
            if (late) {
                // The library sees the connection end at its next turn and closes it.
                watched->closing = true;
                if (watched->fd >= 0) ::shutdown(watched->fd, SHUT_RDWR);
            }
        }
    }
}

bool HttpServer::reply_fits(const HttpRequest& request) {
    if (request.method != "GET") return true;
    std::lock_guard<std::mutex> hold(mutex_);
    return replies_in_flight_ + limits_.reply_reserve_bytes <= limits_.replies_in_flight_bytes;
}

bool HttpServer::runnable(const Pending* pending) const {
    if (pending->request.method != "GET" || releasing_ || turned_away(pending)) return true;
    return replies_in_flight_ + reserved_ + limits_.reply_reserve_bytes <= limits_.replies_in_flight_bytes;
}

bool HttpServer::turned_away(const Pending* pending) const {
    // Replies already handed out leave no room: that changes only as clients read, so the read
    // is answered at once instead of waiting. (Room set aside for replies being built comes back
    // in a moment; a read waits for that.)
    return pending->request.method == "GET" && !releasing_ &&
           replies_in_flight_ + limits_.reply_reserve_bytes > limits_.replies_in_flight_bytes;
}

void HttpServer::reply_queued(std::size_t bytes) {
    std::lock_guard<std::mutex> hold(mutex_);
    replies_in_flight_ += bytes;
}

// The workers are woken one at a time, and only when there is something for one of them to do:
// waking all of them for every request cost more than the requests' own work under load.
void HttpServer::reply_sent(std::size_t bytes) {
    bool reads_waiting = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        replies_in_flight_ -= bytes;
        reads_waiting = !queue_.empty();
    }
    // The room freed may let a waiting read run.
    if (reads_waiting) changed_.notify_one();
}

bool HttpServer::admit(Pending* pending) {
    if (!lane_.takes || !lane_.takes(pending->request)) return true;
    const std::string client = client_key(pending->request.peer);
    std::lock_guard<std::mutex> hold(mutex_);
    if (!lane_turns_.enter(client)) return false;
    pending->slow = true;
    return true;
}

HttpResponse HttpServer::lane_full(const HttpRequest& request) const {
    return lane_.full ? lane_.full(request) : busy();
}

void HttpServer::dispatch(Pending* pending) {
    {
        const std::string client = pending->slow ? client_key(pending->request.peer) : std::string();
        std::lock_guard<std::mutex> hold(mutex_);
        if (pending->slow) lane_turns_.push(client, pending);
        else queue_.push_back(pending);
    }
    (pending->slow ? lane_changed_ : changed_).notify_one();
}

void HttpServer::arrived() {
    std::lock_guard<std::mutex> hold(mutex_);
    ++alive_;
}

bool HttpServer::stopping() {
    std::lock_guard<std::mutex> hold(mutex_);
    return stopping_;
}

void HttpServer::forget(Pending* pending) {
    delete pending;
    bool drained = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        drained = --alive_ == 0 && releasing_;
    }
    if (drained) drained_.notify_all();
}

void HttpServer::work() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        // A read waits while the replies in flight leave no room for its reply.
        const auto next = std::find_if(queue_.begin(), queue_.end(), [this](const Pending* p) { return runnable(p); });
        // The answer is queued by the event thread when its connection comes back.
        if (!held_.empty() && (releasing_ || held_.begin()->first <= Clock::now())) {
            Pending* due = held_.begin()->second;
            held_.erase(held_.begin());
            hold.unlock();
            MHD_resume_connection(due->connection);
            hold.lock();
        } else if (next != queue_.end()) {
            Pending* pending = *next;
            queue_.erase(next);
            // Another worker keeps the time of the held answers while this one is busy.
            if (!held_.empty()) changed_.notify_one();
            const bool busy_now = turned_away(pending);
            pending->reserved = pending->request.method == "GET" && !busy_now;
            if (pending->reserved) reserved_ += limits_.reply_reserve_bytes;
            hold.unlock();
            pending->response = busy_now ? dressed(pending->request, busy()) : answer(pending->request);
            hold.lock();
            if (pending->reserved) reserved_ -= limits_.reply_reserve_bytes;
            pending->reserved = false;
            // This worker looks at the list and the queue again next, so it needs to wake no other
            // for the room it gave back or the answer it holds.
            settle(pending, hold);
        } else if (stopping_ && held_.empty() && queue_.empty()) {
            return;
        } else if (held_.empty()) {
            changed_.wait(hold);
        } else {
            // A copy: another worker may send that answer and free its entry while this one waits.
            const auto next_due = held_.begin()->first;
            changed_.wait_until(hold, next_due);
        }
    }
}

HttpResponse HttpServer::answer(const HttpRequest& request) {
    try {
        return handler_(request);
    } catch (const std::exception& error) {
        // One request's fault is that request's answer; the server goes on for the rest.
        std::cerr << "request failed: " << request.method << " " << request.path << ": " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "request failed: " << request.method << " " << request.path << std::endl;
    }
    return dressed(request, refusal(500, R"({"message":"The server could not answer this request."})"));
}

bool HttpServer::settle(Pending* pending, std::unique_lock<std::mutex>& hold) {
    const auto held_for = pending->response->hold;
    if (held_for.count() > 0 && !releasing_) {
        // Waits in the list, not in this worker: a held answer costs no thread.
        held_.emplace(Clock::now() + held_for, pending);
        return true;
    }
    hold.unlock();
    MHD_resume_connection(pending->connection);
    hold.lock();
    return false;
}

// The slow lane's workers run its requests in turn; the general workers keep the time of the
// answers they hold back.
void HttpServer::work_slow_lane() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        if (const auto next = lane_turns_.pop()) {
            Pending* pending = *next;
            hold.unlock();
            pending->response = answer(pending->request);
            const std::string client = client_key(pending->request.peer);
            hold.lock();
            lane_turns_.leave(client);
            // The general workers keep the time of a held answer: one of them looks at the list.
            if (settle(pending, hold)) changed_.notify_one();
        } else if (stopping_) {
            return;
        } else {
            lane_changed_.wait(hold);
        }
    }
}

void HttpServer::stop() {
    if (daemon_) {
        // No new connections: the library hands the listening socket back, and closing it makes
        // new clients fail at once instead of waiting in its queue unserved. The requests already
        // under way finish and answer, held answers at once.
        const MHD_socket listener = MHD_quiesce_daemon(daemon_);
        if (listener != MHD_INVALID_SOCKET) ::close(listener);
        {
            std::lock_guard<std::mutex> hold(mutex_);
            releasing_ = true;
        }
        changed_.notify_all();
        lane_changed_.notify_all();
        std::unique_lock<std::mutex> hold(mutex_);
        drained_.wait_for(hold, std::chrono::seconds(stop_grace_seconds), [this] { return alive_ == 0; });
    }
    {
        std::lock_guard<std::mutex> hold(mutex_);
        releasing_ = true;
        stopping_ = true;
    }
    changed_.notify_all();
    lane_changed_.notify_all();
    // The workers finish what is queued and held (each resumes its connection) before the
    // library closes the connections. The lane's go first: an answer they hold back is sent by
    // the general workers.
    for (auto& worker : lane_workers_)
        if (worker.joinable()) worker.join();
    lane_workers_.clear();
    for (auto& worker : workers_)
        if (worker.joinable()) worker.join();
    workers_.clear();
    if (daemon_) {
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
    lingering_.stop();
    {
        std::lock_guard<std::mutex> hold(watch_mutex_);
        watch_stopping_ = true;
    }
    watch_changed_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
}

}  // namespace lark::server
