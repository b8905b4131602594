#include "server/http_server.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <malloc.h>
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

// The library's callbacks, with the server they serve.
struct HttpServer::Glue {
    static MHD_Result queue(HttpServer* server, MHD_Connection* connection, HttpResponse reply);
    static void* on_uri(void* cls, const char* uri, MHD_Connection* connection);
    static MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                 const char* version, const char* upload_data, size_t* upload_data_size, void** state);
    static void on_completed(void* cls, MHD_Connection* connection, void** state, MHD_RequestTerminationCode code);
    static void on_connection(void* cls, MHD_Connection* connection, void** socket_context,
                              MHD_ConnectionNotificationCode code);
    static void free_reply(void* cls);
};

namespace {

constexpr const char* too_large_text = R"({"message":"The request is too large."})";
constexpr int stop_grace_seconds = 30;
constexpr std::size_t reply_block_bytes = 16 * 1024;
constexpr std::size_t whole_reply_bytes = 64 * 1024;
constexpr std::size_t trim_after_bytes = 1024 * 1024;

// A reply's text, handed to the library piece by piece: the library copies from it only what
// the connection can take, and each piece shows how far the client has read.
struct ReplyText {
    std::string text;
    HttpServer* server = nullptr;
    WatchedConnection* watched = nullptr;
};

ssize_t read_reply(void* cls, std::uint64_t position, char* buffer, std::size_t room) {
    auto* reply = static_cast<ReplyText*>(cls);
    if (position >= reply->text.size()) return MHD_CONTENT_READER_END_OF_STREAM;
    const std::size_t count = std::min<std::size_t>(room, reply->text.size() - position);
    std::copy_n(reply->text.data() + position, count, buffer);
    if (reply->watched) reply->watched->bytes = position + count;
    return static_cast<ssize_t>(count);
}

WatchedConnection* watched_of(MHD_Connection* connection) {
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<WatchedConnection*>(info->socket_context) : nullptr;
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

}  // namespace

void HttpServer::Glue::free_reply(void* cls) {
    auto* reply = static_cast<ReplyText*>(cls);
    reply->server->replies_.sent(reply->text.size());
    // The room freed may let a waiting read run.
    reply->server->pool_.room_freed();
    delete reply;
}

// Hands a reply to the library; from here until the client has read it (or gone), its bytes
// count against the server's budget of replies in flight.
MHD_Result HttpServer::Glue::queue(HttpServer* server, MHD_Connection* connection, HttpResponse reply) {
    auto* text = new ReplyText{std::move(reply.body), server, watched_of(connection)};
    server->replies_.queued(text->text.size());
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
        server->watch_.enter(text->watched, ConnectionPhase::replying);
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

// The raw target of the request line, before the library decodes anything: the routes read the
// query with their own decoding.
void* HttpServer::Glue::on_uri(void* cls, const char* uri, MHD_Connection* connection) {
    auto* pending = new PendingRequest;
    static_cast<HttpServer*>(cls)->pool_.arrived();
    pending->connection = connection;
    pending->watched = watched_of(connection);
    if (pending->watched) pending->client = pending->watched->client;
    const std::string_view target(uri);
    const auto question = target.find('?');
    pending->request.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) pending->request.query = std::string(target.substr(question + 1));
    return pending;
}

namespace {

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

}  // namespace

MHD_Result HttpServer::Glue::on_request(void* cls, MHD_Connection* connection, const char*, const char* method,
                                        const char* version, const char* upload_data, size_t* upload_data_size,
                                        void** state) {
    auto* server = static_cast<HttpServer*>(cls);
    auto* pending = static_cast<PendingRequest*>(*state);
    if (!pending) return MHD_NO;
    if (pending->request.method.empty()) {
        // The head: everything that can be refused without the body is refused here, so that
        // no body byte of such a request is read.
        if (pending->watched) server->watch_.enter(pending->watched, ConnectionPhase::body);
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
        if (length && (!digits || std::stoull(*length) > server->limits_.max_body_bytes))
            return queue(server, connection, server->dressed(pending->request, refusal(413, too_large_text)));
        auto verdict = server->check_head_(pending->request);
        if (!verdict) return queue(server, connection, std::move(verdict.error()));
        pending->body_limit = verdict->limit;
        pending->body_watch = std::move(verdict->watch);
        if (length && std::stoull(*length) > pending->body_limit)
            return queue(server, connection, server->dressed(pending->request, refusal(413, too_large_text)));
        if (pending->watched) pending->watched->request_unread = false;
        // The body counts against the server's budget of requests in flight until the answer
        // has gone; without room, the request waits here, before its body is read.
        const std::size_t body_bytes = length ? std::stoull(*length) : 0;
        if (body_bytes > 0)
            pending->room = body_bytes <= server->limits_.small_body_bytes ? &server->small_room_ : &server->room_;
        if (pending->room && !pending->room->try_claim(pending, body_bytes)) {
            pending->waited_for_room = true;
            if (pending->watched) server->watch_.enter(pending->watched, ConnectionPhase::working);
            MHD_suspend_connection(connection);
            for (PendingRequest* given : pending->room->wait(pending, body_bytes))
                MHD_resume_connection(given->connection);
        }
        return MHD_YES;
    }
    if (pending->waited_for_room) {
        // Given its room after a wait: the body is read from here, under the body's deadline. (The
        // library asks about the head again when the connection comes back.)
        pending->waited_for_room = false;
        if (pending->watched) server->watch_.enter(pending->watched, ConnectionPhase::body);
        if (*upload_data_size == 0) return MHD_YES;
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
        if (server->pool_.stopping())
            return queue(
                server, connection,
                server->dressed(pending->request,
                                refusal(503, R"({"message":"The sync server is stopping. Try again later."})")));
        // A read whose reply could not be held now is turned away before any work is done.
        if (ReplyBudget::needs_room(pending->request) && !server->replies_.room_left())
            return queue(server, connection, server->dressed(pending->request, busy()));
        if (!server->lane_.admit(pending))
            return queue(server, connection,
                         server->dressed(pending->request, server->lane_.full(pending->request).value_or(busy())));
        pending->dispatched = true;
        if (pending->watched) server->watch_.enter(pending->watched, ConnectionPhase::working);
        MHD_suspend_connection(connection);
        if (pending->slow) server->lane_.dispatch(pending);
        else server->pool_.dispatch(pending);
    }
    return MHD_YES;
}

void HttpServer::Glue::on_completed(void* cls, MHD_Connection* connection, void** state,
                                    MHD_RequestTerminationCode code) {
    auto* server = static_cast<HttpServer*>(cls);
    auto* pending = static_cast<PendingRequest*>(*state);
    auto* watched = watched_of(connection);
    // A head the library refused itself (a malformed length, say) never reached on_request: its
    // answer went before whatever followed the head.
    if (pending && pending->request.method.empty() && code == MHD_REQUEST_TERMINATED_WITH_ERROR && watched)
        watched->request_unread = true;
    if (pending) {
        if (pending->room)
            for (PendingRequest* given : pending->room->give_back(pending)) MHD_resume_connection(given->connection);
        server->pool_.forget(pending);
    }
    *state = nullptr;
    // A connection kept open waits for its next head under the same deadline as a new one.
    if (watched) server->watch_.enter(watched, ConnectionPhase::head);
}

void HttpServer::Glue::on_connection(void* cls, MHD_Connection* connection, void** socket_context,
                                     MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<HttpServer*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        // Read before the next MHD_get_connection_info(): the library answers every kind in the
        // same place, so a later call overwrites this one's answer.
        const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const int fd = info ? info->connect_fd : -1;
        const auto* address = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        *socket_context = server->watch_.watch(fd, client_key(address ? address->client_addr : nullptr));
    } else {
        auto* watched = static_cast<WatchedConnection*>(*socket_context);
        const int fd = watched ? watched->fd : -1;
        const std::string client = watched ? watched->client : std::string();
        // The library closes its descriptor right after this. A connection it answered while the
        // client may still be sending is taken over instead, so that the answer is not reset
        // under the client.
        if (server->watch_.unwatch(watched)) server->lingering_.take(fd, client);
        *socket_context = nullptr;
    }
}

namespace {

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
      replies_(limits.replies_in_flight_bytes, limits.reply_reserve_bytes),
      room_(limits.requests_in_flight_bytes),
      small_room_(limits.small_bodies_in_flight_bytes),
      pool_(limits.workers, replies_,
            PoolHooks{[this](const HttpRequest& request) { return answer(request); },
                      [this](const HttpRequest& request) { return dressed(request, busy()); },
                      [](PendingRequest* pending) { MHD_resume_connection(pending->connection); }}),
      lane_([this](const HttpRequest& request) { return answer(request); },
            [this](PendingRequest* pending) { pool_.settle(pending); }),
      watch_(WatchLimits{limits.connections, limits.connections_per_address, limits.head_seconds,
                         limits.min_bytes_per_second}),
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
    pool_.start();
    lane_.start();
    watch_.start();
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
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&Glue::on_uri), this},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Glue::on_completed), this},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Glue::on_connection), this},
    };
    if (tls_) {
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, tls_->certificate_pem.data()});
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, tls_->key_pem.data()});
        options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(tls_priorities)});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &Glue::on_request, this, MHD_OPTION_ARRAY, options.data(),
                               MHD_OPTION_END);
    if (!daemon_) {
        stop();
        return fail("The server could not listen on " + host + ":" + std::to_string(port) + ".");
    }
    const auto* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    return info ? info->port : port;
}

HttpResponse HttpServer::answer(const HttpRequest& request) {
    std::optional<HttpResponse> response;
    try {
        response = handler_(request);
    } catch (const std::exception& error) {
        // One request's fault is that request's answer; the server goes on for the rest.
        std::cerr << "request failed: " << request.method << " " << request.path << ": " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "request failed: " << request.method << " " << request.path << std::endl;
    }
    // The work on a large body or reply (rows parsed, checked and written, or read and written
    // out) leaves tens of MiB of small blocks free in this worker's heap. They go back to the
    // system now: the allocator trims a thread's heap only from its top, so after a burst of
    // large pushes or reads on every worker the process would otherwise keep hundreds of MiB it
    // no longer uses.
    if (request.body.size() >= trim_after_bytes || (response && response->body.size() >= trim_after_bytes))
        ::malloc_trim(0);
    if (response) return std::move(*response);
    return dressed(request, refusal(500, R"({"message":"The server could not answer this request."})"));
}

void HttpServer::stop() {
    if (daemon_) {
        // No new connections: the library hands the listening socket back, and closing it makes
        // new clients fail at once instead of waiting in its queue unserved. The requests already
        // under way finish and answer, held answers at once.
        const MHD_socket listener = MHD_quiesce_daemon(daemon_);
        if (listener != MHD_INVALID_SOCKET) ::close(listener);
        // Requests waiting for room go on, to be answered.
        for (RequestRoom* room : {&room_, &small_room_})
            for (PendingRequest* given : room->open()) MHD_resume_connection(given->connection);
        pool_.release(std::chrono::seconds(stop_grace_seconds));
    }
    // The workers finish what is queued and held (each resumes its connection) before the
    // library closes the connections. The lane's go first: an answer they hold back is sent by
    // the general workers.
    lane_.stop();
    pool_.stop();
    if (daemon_) {
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
    lingering_.stop();
    watch_.stop();
}

}  // namespace lark::server
