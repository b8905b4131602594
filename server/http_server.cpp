#include "server/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/ascii.h"

namespace lark::server {

// One request from its head to its answer.
struct HttpServer::Pending {
    HttpServer* server = nullptr;
    MHD_Connection* connection = nullptr;
    HttpRequest request;
    std::size_t body_limit = 0;
    BodyWatch body_watch;
    bool too_large = false;
    bool dispatched = false;
    std::optional<HttpResponse> response;
};

namespace {

constexpr const char* too_large_text = R"({"message":"The request is too large."})";
constexpr int stop_grace_seconds = 30;

MHD_Response* make_response(HttpResponse reply) {
    auto* body = new std::string(std::move(reply.body));
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), [](void* text) { delete static_cast<std::string*>(text); }, body);
    if (!response) {
        delete body;
        return nullptr;
    }
    if (!reply.content_type.empty() && reply.status != 204)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.content_type.c_str());
    for (const auto& [name, value] : reply.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    return response;
}

MHD_Result queue(MHD_Connection* connection, HttpResponse reply) {
    const int status = reply.status;
    MHD_Response* response = make_response(std::move(reply));
    if (!response) return MHD_NO;
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(status), response);
    MHD_destroy_response(response);
    return queued;
}

HttpResponse refusal(int status, const char* body) {
    HttpResponse reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

// The raw target of the request line, before the library decodes anything: the routes read the
// query with their own decoding.
void* on_uri(void* cls, const char* uri, MHD_Connection* connection) {
    auto* pending = new HttpServer::Pending;
    pending->server = static_cast<HttpServer*>(cls);
    pending->server->arrived();
    pending->connection = connection;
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
    if (info->client_addr->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr, text, sizeof text);
    else if (info->client_addr->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(info->client_addr)->sin6_addr, text, sizeof text);
    return text;
}

MHD_Result on_request(void* cls, MHD_Connection* connection, const char*, const char* method, const char*,
                      const char* upload_data, size_t* upload_data_size, void** state) {
    auto* server = static_cast<HttpServer*>(cls);
    auto* pending = static_cast<HttpServer::Pending*>(*state);
    if (!pending) return MHD_NO;
    if (pending->request.method.empty()) {
        // The head: everything that can be refused without the body is refused here, so that
        // no body byte of such a request is read.
        pending->request.method = method;
        pending->request.peer = peer_address(connection);
        MHD_get_connection_values(connection, MHD_HEADER_KIND, add_header, &pending->request);
        const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; };
        if (std::any_of(pending->request.path.begin(), pending->request.path.end(), blank) ||
            std::any_of(pending->request.query.begin(), pending->request.query.end(), blank) ||
            !pending->request.path.starts_with('/'))
            return queue(connection, refusal(400, R"({"message":"The request line is malformed."})"));
        if (pending->request.header("transfer-encoding"))
            return queue(connection, refusal(400, R"({"message":"Send the body with its length, not in chunks."})"));
        // A body larger than any route takes is refused before anything else.
        const auto* length = pending->request.header("content-length");
        const bool digits = length && !length->empty() && length->size() <= 18 &&
                            std::all_of(length->begin(), length->end(), [](char c) { return c >= '0' && c <= '9'; });
        if (length && (!digits || std::stoull(*length) > server->max_body_bytes()))
            return queue(connection, refusal(413, too_large_text));
        auto verdict = server->check_head()(pending->request);
        if (!verdict) return queue(connection, std::move(verdict.error()));
        pending->body_limit = verdict->limit;
        pending->body_watch = std::move(verdict->watch);
        if (length && std::stoull(*length) > pending->body_limit)
            return queue(connection, refusal(413, too_large_text));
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
        *upload_data_size = 0;
        return MHD_YES;
    }
    if (pending->too_large) return queue(connection, refusal(413, too_large_text));
    if (pending->response) return queue(connection, std::move(*pending->response));
    if (!pending->dispatched) {
        if (server->stopping())
            return queue(connection, refusal(503, R"({"message":"The sync server is stopping. Try again later."})"));
        pending->dispatched = true;
        MHD_suspend_connection(connection);
        server->dispatch(pending);
    }
    return MHD_YES;
}

void on_completed(void* cls, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    if (*state) static_cast<HttpServer*>(cls)->forget(static_cast<HttpServer::Pending*>(*state));
    *state = nullptr;
}

}  // namespace

HttpServer::HttpServer(HeadCheck check_head, RequestHandler handler, HttpServerLimits limits,
                       std::optional<TlsFiles> tls)
    : check_head_(std::move(check_head)), handler_(std::move(handler)), limits_(limits), tls_(std::move(tls)) {}

HttpServer::~HttpServer() { stop(); }

Result<std::uint16_t> HttpServer::start(const std::string& host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        return fail("The listen address " + host + " is not an IPv4 address.");
    if (tls_ && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES)
        return fail("This build of libmicrohttpd cannot serve HTTPS.");
    for (std::size_t i = 0; i < std::max<std::size_t>(limits_.workers, 1); ++i)
        workers_.emplace_back([this] { work(); });
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    if (tls_) flags |= MHD_USE_TLS;
    // Two event threads read and write every connection; the workers do the rest.
    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_SOCK_ADDR, 0, &address},
        {MHD_OPTION_LISTENING_ADDRESS_REUSE, 1, nullptr},
        {MHD_OPTION_THREAD_POOL_SIZE, 2, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(limits_.connections), nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<intptr_t>(limits_.connections_per_address), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, limits_.connection_timeout_seconds, nullptr},
        {MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024, nullptr},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&on_uri), this},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&on_completed), this},
    };
    if (tls_) {
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, tls_->certificate_pem.data()});
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, tls_->key_pem.data()});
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

void HttpServer::dispatch(Pending* pending) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        queue_.push_back(pending);
    }
    changed_.notify_all();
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
    {
        std::lock_guard<std::mutex> hold(mutex_);
        --alive_;
    }
    changed_.notify_all();
}

void HttpServer::work() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        // The answer is queued by the event thread when its connection comes back.
        if (!held_.empty() && (releasing_ || held_.begin()->first <= Clock::now())) {
            Pending* due = held_.begin()->second;
            held_.erase(held_.begin());
            hold.unlock();
            MHD_resume_connection(due->connection);
            hold.lock();
        } else if (!queue_.empty()) {
            Pending* pending = queue_.front();
            queue_.pop_front();
            hold.unlock();
            pending->response = handler_(pending->request);
            const auto held_for = pending->response->hold;
            hold.lock();
            if (held_for.count() > 0 && !releasing_) {
                // Waits in the list, not in this worker: a held answer costs no thread.
                held_.emplace(Clock::now() + held_for, pending);
                changed_.notify_all();
            } else {
                hold.unlock();
                MHD_resume_connection(pending->connection);
                hold.lock();
            }
        } else if (stopping_ && held_.empty()) {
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

void HttpServer::stop() {
    if (daemon_) {
        // No new connections; the requests already under way finish and answer, held answers
        // at once.
        MHD_quiesce_daemon(daemon_);
        {
            std::lock_guard<std::mutex> hold(mutex_);
            releasing_ = true;
        }
        changed_.notify_all();
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait_for(hold, std::chrono::seconds(stop_grace_seconds), [this] { return alive_ == 0; });
    }
    {
        std::lock_guard<std::mutex> hold(mutex_);
        releasing_ = true;
        stopping_ = true;
    }
    changed_.notify_all();
    // The workers finish what is queued and held (each resumes its connection) before the
    // library closes the connections.
    for (auto& worker : workers_)
        if (worker.joinable()) worker.join();
    workers_.clear();
    if (daemon_) {
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
}

}  // namespace lark::server
