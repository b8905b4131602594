#include "server/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "common/os_error.h"
#include "server/http_parse.h"

namespace lark::server {

struct HttpServer::Connection {
    int socket = -1;
    std::atomic<bool> finished{false};
    std::thread thread;
};

namespace {

using Clock = std::chrono::steady_clock;

enum class Wait { ready, stopped, timed_out };

Wait wait_readable(int socket, int stop_event, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Wait::timed_out;
        pollfd fds[2] = {{socket, POLLIN, 0}, {stop_event, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 1'000'000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Wait::stopped;
        if (fds[0].revents) return Wait::ready;
        if (fds[1].revents) return Wait::stopped;
    }
}

bool send_all(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

HttpResponse plain_failure(int status, std::string_view message) {
    HttpResponse response;
    response.status = status;
    response.body = std::string(R"({"message":")") + std::string(message) + "\"}";
    return response;
}

}  // namespace

HttpServer::HttpServer(RequestHandler handler, HttpServerLimits limits)
    : handler_(std::move(handler)), limits_(limits) {}

HttpServer::~HttpServer() { stop(); }

Result<std::uint16_t> HttpServer::start(const std::string& host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        return fail("The listen address " + host + " is not an IPv4 address.");
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) return fail("The server could not listen: " + last_os_error_text());
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 256) != 0)
        return fail("The server could not listen on " + host + ":" + std::to_string(port) + ": " +
                    last_os_error_text());
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    stop_event_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_event_ < 0) return fail("The server could not start: " + last_os_error_text());
    acceptor_ = std::thread([this] { accept_loop(); });
    return ntohs(address.sin_port);
}

void HttpServer::stop() {
    if (stopping_.exchange(true)) return;
    if (stop_event_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto wrote = ::write(stop_event_, &one, sizeof one);
    }
    if (acceptor_.joinable()) acceptor_.join();
    std::list<std::unique_ptr<Connection>> left;
    {
        std::lock_guard<std::mutex> hold(connections_mutex_);
        left.swap(connections_);
    }
    for (auto& connection : left)
        if (connection->thread.joinable()) connection->thread.join();
    if (listener_ >= 0) ::close(listener_);
    if (stop_event_ >= 0) ::close(stop_event_);
    listener_ = stop_event_ = -1;
}

void HttpServer::reap_finished() {
    std::list<std::unique_ptr<Connection>> done;
    {
        std::lock_guard<std::mutex> hold(connections_mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->finished) {
                done.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& connection : done) connection->thread.join();
}

void HttpServer::accept_loop() {
    for (;;) {
        const Wait waited = wait_readable(listener_, stop_event_, Clock::now() + std::chrono::seconds(5));
        if (waited == Wait::stopped) return;
        reap_finished();
        if (waited == Wait::timed_out) continue;
        // The listener does not block: a connection that went away before this accept gives
        // EAGAIN instead of a wait that stop() could not end.
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        int yes = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        std::lock_guard<std::mutex> hold(connections_mutex_);
        if (connections_.size() >= limits_.max_connections) {
            send_all(socket,
                     serialise_response(plain_failure(503, "The sync server is busy. Try again later."), false));
            ::close(socket);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        Connection& ref = *connection;
        connections_.push_back(std::move(connection));
        ref.thread = std::thread([this, &ref] {
            serve(ref);
            ::close(ref.socket);
            ref.finished = true;
        });
    }
}

void HttpServer::serve(Connection& connection) {
    const int socket = connection.socket;
    std::string buffer;
    char chunk[16384];
    // Reads more bytes into the buffer before the deadline; false when the peer is gone, the
    // deadline passed or the server stops.
    const auto read_more = [&](Clock::time_point deadline) {
        if (wait_readable(socket, stop_event_, deadline) != Wait::ready) return false;
        const ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(got));
        return true;
    };
    while (!stopping_) {
        const auto idle_deadline = Clock::now() + std::chrono::milliseconds(limits_.idle_timeout_ms);
        if (buffer.empty() && !read_more(idle_deadline)) return;
        const auto deadline = Clock::now() + std::chrono::milliseconds(limits_.request_timeout_ms);
        std::size_t head_end;
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (buffer.size() > max_request_head_bytes) {
                send_all(socket, serialise_response(plain_failure(400, "The request head is too large."), false));
                return;
            }
            if (!read_more(deadline)) return;
        }
        auto head = parse_request_head(std::string_view(buffer).substr(0, head_end));
        if (!head) {
            send_all(socket, serialise_response(plain_failure(400, head.error()), false));
            return;
        }
        if (head->content_length > limits_.max_body_bytes) {
            send_all(socket, serialise_response(plain_failure(413, "The request is too large."), false));
            return;
        }
        buffer.erase(0, head_end + 4);
        const auto* expect = head->request.header("expect");
        if (expect && *expect == "100-continue" && buffer.size() < head->content_length &&
            !send_all(socket, "HTTP/1.1 100 Continue\r\n\r\n"))
            return;
        while (buffer.size() < head->content_length)
            if (!read_more(deadline)) return;
        HttpRequest request = std::move(head->request);
        request.body = buffer.substr(0, head->content_length);
        buffer.erase(0, head->content_length);
        const HttpResponse response = handler_(request);
        const bool keep = request.keep_alive && !stopping_;
        if (!send_all(socket, serialise_response(response, keep)) || !keep) return;
    }
}

}  // namespace lark::server
