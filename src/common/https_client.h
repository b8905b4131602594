#pragma once
// GET over HTTPS with libcurl and OpenSSL: TLS 1.2 or 1.3 verified against the system's root
// authorities, gzip asked for and decoded, proxies never used whatever the environment says,
// redirects followed only to https, an overall deadline, and a cap on the body delivered.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

namespace lark {

struct HttpsClientOptions {
    // PEM text of further root authorities trusted beside the system's. Only tests give one;
    // nothing in the environment can add trust.
    std::string extra_root_pem;
    // When set, no request runs longer than this whatever its own deadline; lets tests see a
    // deadline pass without waiting for the real one.
    std::optional<std::chrono::milliseconds> deadline_ceiling;
};

struct HttpsRequest {
    // The deadline and the body limit have no default that suits every request (a forgotten
    // one would mean no deadline, or no body at all): each caller names its own.
    HttpsRequest(std::string url_, std::chrono::milliseconds deadline_, std::size_t body_limit_)
        : url(std::move(url_)), deadline(deadline_), body_limit(body_limit_) {}

    std::string url;
    // The whole exchange: name look-up, connection, TLS, redirects and the body.
    std::chrono::milliseconds deadline;
    std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
    long max_redirects = 5;
    // Sent as the User-Agent header; none is sent when empty.
    std::string user_agent;
    // The most body bytes (after content decoding) delivered; the rest is not read.
    std::size_t body_limit;
    // When its stop is requested, the transfer ends soon after (as interrupted, or unreachable
    // before an answer).
    std::stop_token stop;
};

enum class HttpsFailure {
    // No answer: an address the client cannot use, name look-up, connection, TLS, a redirect
    // that is refused or one too many, or the deadline before the answer arrived.
    unreachable,
    // The answer's status is 400 or above; its body is not read.
    http_error,
    // The answer arrived but its body could not be read to its end (the deadline included).
    body_interrupted,
    // The streaming sink asked to stop.
    sink_stopped,
};

struct HttpsError {
    HttpsFailure kind = HttpsFailure::unreachable;
    long status = 0;     // the answer's status for http_error
    std::string detail;  // libcurl's description, for diagnostics only
};

struct HttpsAnswer {
    long status = 0;
    std::uint64_t body_size = 0;  // bytes delivered, at most the request's body_limit
    bool over_limit = false;      // the body held more than body_limit bytes
};

struct HttpsBody {
    HttpsAnswer answer;
    std::string bytes;
};

// Receives the body in pieces, in order; returns false to stop the transfer.
using HttpsBodySink = std::function<bool(std::string_view piece)>;

class HttpsClient {
public:
    explicit HttpsClient(HttpsClientOptions options = {});

    // The body in memory, at most request.body_limit bytes.
    std::expected<HttpsBody, HttpsError> get(const HttpsRequest& request) const;

    // The body handed to the sink as it arrives, at most request.body_limit bytes in all.
    std::expected<HttpsAnswer, HttpsError> get_streaming(const HttpsRequest& request, const HttpsBodySink& sink) const;

    // The deadline a request actually runs with.
    std::chrono::milliseconds effective_deadline(const HttpsRequest& request) const;

private:
    HttpsClientOptions options_;
};

}  // namespace lark
