#pragma once
// A loopback HTTPS server of the tests' own, on 127.0.0.1 and a free port, with the test
// authority's certificate. Each path has a fixed answer; an unknown path answers 404. Every
// request is recorded so that tests can see what was (or was not) asked.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace lark::testing {

struct HttpsTestAnswer {
    enum class Stall {
        never,
        before_answer,  // reads the request, then waits for release_stalled() before answering
        inside_body,    // sends the headers and stall_after bytes of the body, then waits likewise
        // The same two places, but the connection is closed there at once: the outcome is the
        // server's doing, whatever the client's deadline and however slow the machine.
        closed_before_answer,
        closed_inside_body,
    };
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // When not 0, the body is this many bytes: `body` first, then generated filler.
    std::uint64_t generated_size = 0;
    Stall stall = Stall::never;
    std::size_t stall_after = 0;
};

HttpsTestAnswer text_answer(std::string body, int status = 200);
HttpsTestAnswer gzip_answer(std::string_view body);
HttpsTestAnswer redirect_answer(std::string location, int status = 302);
HttpsTestAnswer stalled_answer();
HttpsTestAnswer stalled_body_answer(std::string body, std::size_t stall_after);
HttpsTestAnswer closed_answer();
HttpsTestAnswer cut_body_answer(std::string body, std::size_t cut_after);
HttpsTestAnswer generated_answer(std::uint64_t size, std::string start = "");

// The generated filler: a fixed pattern, so a test can hash a large body without holding it.
void fill_generated(std::uint64_t offset, std::span<char> out);
// hex SHA-256 of the body of generated_answer(size, start).
std::string generated_sha256_hex(std::uint64_t size, std::string_view start = "");

std::string gzip_bytes(std::string_view bytes);

struct RecordedRequest {
    std::string method;
    std::string path;
    std::vector<std::string> header_lines;
    // The value of the first header of that name (any letter case), or empty.
    std::string header(std::string_view name) const;
};

struct HttpsTestServerOptions {
    bool tls = true;          // false: plain http
    int min_tls_version = 0;  // e.g. TLS1_3_VERSION; 0 leaves OpenSSL's default
    int max_tls_version = 0;
};

class HttpsTestServer {
public:
    explicit HttpsTestServer(HttpsTestServerOptions options = {});
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    void answer(const std::string& path, HttpsTestAnswer answer);
    // "https://127.0.0.1:<port><path>" (or http for a plain server), with another host name if given.
    std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;
    std::uint16_t port() const { return port_; }
    std::vector<RecordedRequest> requests() const;
    std::size_t requests_for(std::string_view path) const;
    // Lets every stalled answer, now and later, go on.
    void release_stalled();

private:
    struct Tls;
    void accept_loop();
    void serve(int fd);
    // Waits for release_stalled(); false when the server stops first.
    bool wait_for_release();

    HttpsTestServerOptions options_;
    std::unique_ptr<Tls> tls_;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable release_;
    bool released_ = false;
    bool stopping_ = false;
    std::map<std::string, HttpsTestAnswer> answers_;
    std::vector<RecordedRequest> requests_;
    std::vector<int> open_fds_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace lark::testing
