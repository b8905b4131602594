#include "support/https_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "common/sha256.h"
#include "support/https_test_certificates.h"

namespace lark::testing {
namespace {

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test server: ") + what);
}

std::string lower_case(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lowered;
}

const char* reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 307: return "Temporary Redirect";
        case 404: return "Not Found";
        default: return status >= 500 ? "Server Error" : "Status";
    }
}

// One accepted connection, with or without TLS.
class Connection {
public:
    Connection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
    ~Connection() {
        if (ssl_) {
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
    }
    long read(char* buffer, std::size_t size) {
        if (!ssl_) return ::recv(fd_, buffer, size, 0);
        std::size_t got = 0;
        return SSL_read_ex(ssl_, buffer, size, &got) == 1 ? static_cast<long>(got) : -1;
    }
    bool write_all(std::string_view bytes) {
        while (!bytes.empty()) {
            std::size_t sent = 0;
            if (ssl_) {
                if (SSL_write_ex(ssl_, bytes.data(), bytes.size(), &sent) != 1) return false;
            } else {
                const long result = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (result <= 0) return false;
                sent = static_cast<std::size_t>(result);
            }
            bytes.remove_prefix(sent);
        }
        return true;
    }

private:
    int fd_;
    SSL* ssl_;
};

bool read_request(Connection& connection, RecordedRequest& request) {
    std::string received;
    char buffer[4096];
    while (received.find("\r\n\r\n") == std::string::npos) {
        if (received.size() > 65536) return false;
        const long got = connection.read(buffer, sizeof buffer);
        if (got <= 0) return false;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    received.resize(received.find("\r\n\r\n"));
    std::size_t start = 0;
    bool first = true;
    while (start <= received.size()) {
        std::size_t end = received.find("\r\n", start);
        if (end == std::string::npos) end = received.size();
        const std::string line = received.substr(start, end - start);
        if (first) {
            const std::size_t space = line.find(' ');
            const std::size_t second = line.find(' ', space + 1);
            request.method = line.substr(0, space);
            request.path = line.substr(space + 1, second - space - 1);
            first = false;
        } else {
            request.header_lines.push_back(line);
        }
        start = end + 2;
    }
    return true;
}

std::string head(int status, std::uint64_t length, const HttpsTestAnswer& answer) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
    text += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : answer.headers) text += name + ": " + value + "\r\n";
    return text + "\r\n";
}

}  // namespace

HttpsTestAnswer text_answer(std::string body, int status) {
    HttpsTestAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

HttpsTestAnswer gzip_answer(std::string_view body) {
    HttpsTestAnswer answer = text_answer(gzip_bytes(body));
    answer.headers.emplace_back("Content-Encoding", "gzip");
    return answer;
}

HttpsTestAnswer redirect_answer(std::string location, int status) {
    HttpsTestAnswer answer = text_answer("", status);
    answer.headers.emplace_back("Location", std::move(location));
    return answer;
}

namespace {

// A 200 answer with this body that stops where `stall` says, `after` bytes into the body for the
// two stops inside it.
HttpsTestAnswer stopping_answer(HttpsTestAnswer::Stall stall, std::string body = "", std::size_t after = 0) {
    HttpsTestAnswer answer = text_answer(std::move(body));
    answer.stall = stall;
    answer.stall_after = after;
    return answer;
}

}  // namespace

HttpsTestAnswer stalled_answer() { return stopping_answer(HttpsTestAnswer::Stall::before_answer); }

HttpsTestAnswer stalled_body_answer(std::string body, std::size_t stall_after) {
    return stopping_answer(HttpsTestAnswer::Stall::inside_body, std::move(body), stall_after);
}

HttpsTestAnswer closed_answer() { return stopping_answer(HttpsTestAnswer::Stall::closed_before_answer); }

HttpsTestAnswer cut_body_answer(std::string body, std::size_t cut_after) {
    return stopping_answer(HttpsTestAnswer::Stall::closed_inside_body, std::move(body), cut_after);
}

HttpsTestAnswer generated_answer(std::uint64_t size, std::string start) {
    HttpsTestAnswer answer = text_answer(std::move(start));
    answer.generated_size = size;
    return answer;
}

void fill_generated(std::uint64_t offset, std::span<char> out) {
    static constexpr std::string_view pattern = "# generated test filler 0123456\n";
    static_assert(pattern.size() == 32);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = pattern[(offset + i) % pattern.size()];
}

namespace {

// Hands the body of an answer to `write` in pieces: the answer's own bytes, then filler.
template <class Write>
bool each_body_piece(const HttpsTestAnswer& answer, Write write) {
    if (answer.generated_size == 0) return write(std::string_view(answer.body));
    const std::uint64_t start = std::min<std::uint64_t>(answer.body.size(), answer.generated_size);
    if (!write(std::string_view(answer.body.data(), static_cast<std::size_t>(start)))) return false;
    std::string chunk(256 * 1024, '\0');
    for (std::uint64_t offset = start; offset < answer.generated_size; offset += chunk.size()) {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), answer.generated_size - offset));
        fill_generated(offset, std::span(chunk.data(), length));
        if (!write(std::string_view(chunk.data(), length))) return false;
    }
    return true;
}

std::uint64_t body_size(const HttpsTestAnswer& answer) {
    return answer.generated_size ? answer.generated_size : answer.body.size();
}

void send_answer(Connection& connection, const HttpsTestAnswer& answer, const std::function<bool()>& wait_for_release) {
    using Stall = HttpsTestAnswer::Stall;
    if (answer.stall == Stall::closed_before_answer) return;
    if (answer.stall == Stall::before_answer && !wait_for_release()) return;
    if (!connection.write_all(head(answer.status, body_size(answer), answer))) return;
    if (answer.stall == Stall::inside_body || answer.stall == Stall::closed_inside_body) {
        const std::string_view body(answer.body);
        const std::size_t first = std::min(answer.stall_after, body.size());
        if (!connection.write_all(body.substr(0, first)) || answer.stall == Stall::closed_inside_body) return;
        if (wait_for_release()) connection.write_all(body.substr(first));
        return;
    }
    each_body_piece(answer, [&connection](std::string_view piece) { return connection.write_all(piece); });
}

}  // namespace

std::string generated_sha256_hex(std::uint64_t size, std::string_view start) {
    Sha256 hash;
    each_body_piece(generated_answer(size, std::string(start)), [&hash](std::string_view piece) {
        hash.update(piece);
        return true;
    });
    return hex_digest(hash.finish());
}

std::string gzip_bytes(std::string_view bytes) {
    z_stream stream{};
    require(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) == Z_OK, "gzip");
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    require(result == Z_STREAM_END, "gzip");
    return out;
}

std::string RecordedRequest::header(std::string_view name) const {
    const std::string wanted = lower_case(name) + ":";
    for (const auto& line : header_lines) {
        if (lower_case(line).starts_with(wanted)) {
            std::string value = line.substr(wanted.size());
            value.erase(0, value.find_first_not_of(' '));
            return value;
        }
    }
    return "";
}

struct HttpsTestServer::Tls {
    SSL_CTX* context = nullptr;
    ~Tls() { SSL_CTX_free(context); }
};

HttpsTestServer::HttpsTestServer(HttpsTestServerOptions options) : options_(options) {
    // A client that stops reading closes its end; writing then must fail, not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    if (options_.tls) {
        tls_ = std::make_unique<Tls>();
        tls_->context = SSL_CTX_new(TLS_server_method());
        require(tls_->context != nullptr, "TLS context");
        const auto& certificates = https_test_certificates();
        BIO* certificate_bio = BIO_new_mem_buf(certificates.server_pem.data(), -1);
        X509* certificate = PEM_read_bio_X509(certificate_bio, nullptr, nullptr, nullptr);
        BIO_free(certificate_bio);
        BIO* key_bio = BIO_new_mem_buf(certificates.server_key_pem.data(), -1);
        EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
        BIO_free(key_bio);
        require(certificate && key, "server certificate");
        require(SSL_CTX_use_certificate(tls_->context, certificate) == 1, "use certificate");
        require(SSL_CTX_use_PrivateKey(tls_->context, key) == 1, "use key");
        X509_free(certificate);
        EVP_PKEY_free(key);
        if (options_.min_tls_version) SSL_CTX_set_min_proto_version(tls_->context, options_.min_tls_version);
        if (options_.max_tls_version) SSL_CTX_set_max_proto_version(tls_->context, options_.max_tls_version);
    }
    require(::pipe2(stop_pipe_, O_CLOEXEC) == 0, "pipe");
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(listen_fd_ >= 0, "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    require(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    require(::listen(listen_fd_, 64) == 0, "listen");
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

HttpsTestServer::~HttpsTestServer() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    release_.notify_all();
    const char stop = 's';
    [[maybe_unused]] auto written = ::write(stop_pipe_[1], &stop, 1);
    acceptor_.join();
    {
        std::lock_guard<std::mutex> hold(mutex_);
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& connection : connections_) connection.join();
    ::close(listen_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
}

void HttpsTestServer::answer(const std::string& path, HttpsTestAnswer answer) {
    std::lock_guard<std::mutex> hold(mutex_);
    answers_[path] = std::move(answer);
}

std::string HttpsTestServer::url(std::string_view path, std::string_view host) const {
    return std::string(options_.tls ? "https://" : "http://") + std::string(host) + ":" + std::to_string(port_) +
           std::string(path);
}

std::vector<RecordedRequest> HttpsTestServer::requests() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return requests_;
}

std::size_t HttpsTestServer::requests_for(std::string_view path) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return static_cast<std::size_t>(
        std::count_if(requests_.begin(), requests_.end(), [path](const auto& r) { return r.path == path; }));
}

void HttpsTestServer::release_stalled() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        released_ = true;
    }
    release_.notify_all();
}

bool HttpsTestServer::wait_for_release() {
    std::unique_lock<std::mutex> hold(mutex_);
    release_.wait(hold, [this] { return released_ || stopping_; });
    return !stopping_;
}

void HttpsTestServer::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> hold(mutex_);
        open_fds_.push_back(fd);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void HttpsTestServer::serve(int fd) {
    SSL* ssl = nullptr;
    if (tls_) {
        ssl = SSL_new(tls_->context);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            ERR_clear_error();
            SSL_free(ssl);
            ssl = nullptr;
        }
    }
    if (!tls_ || ssl) {
        Connection connection(fd, ssl);
        RecordedRequest request;
        if (read_request(connection, request)) {
            HttpsTestAnswer answer = text_answer("not found", 404);
            {
                std::lock_guard<std::mutex> hold(mutex_);
                requests_.push_back(request);
                if (auto found = answers_.find(request.path); found != answers_.end()) answer = found->second;
            }
            send_answer(connection, answer, [this] { return wait_for_release(); });
        }
    }
    ERR_clear_error();
    std::lock_guard<std::mutex> hold(mutex_);
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
    ::close(fd);
}

}  // namespace lark::testing
