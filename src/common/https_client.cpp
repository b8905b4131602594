#include "common/https_client.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include "common/curl_library.h"

namespace lark {
namespace {

struct EasyHandleDeleter {
    const CurlLibrary* curl = nullptr;
    void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// What one transfer has seen so far; shared with libcurl's callbacks.
struct Transfer {
    const CurlLibrary* curl = nullptr;
    CURL* handle = nullptr;
    const HttpsBodySink* sink = nullptr;
    std::size_t limit = 0;
    std::uint64_t delivered = 0;
    bool location_seen = false;  // in the headers of the answer being read
    bool answered = false;       // the headers of the final answer have arrived
    bool over_limit = false;
    bool sink_stopped = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        transfer.location_seen = false;
    } else if (starts_with_ignoring_case(line, "location:")) {
        transfer.location_seen = true;
    } else if (line == "\r\n" || line == "\n") {
        long status = 0;
        transfer.curl->easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
        // An informational answer, or a redirect that libcurl goes on to follow, is not the answer.
        const bool followed = status >= 300 && status < 400 && transfer.location_seen;
        if (status >= 200 && !followed) transfer.answered = true;
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    transfer.answered = true;
    const std::size_t room = transfer.limit - static_cast<std::size_t>(transfer.delivered);
    const std::size_t taken = std::min(length, room);
    if (taken > 0) {
        if (!(*transfer.sink)(std::string_view(data, taken))) {
            transfer.sink_stopped = true;
            return 0;
        }
        transfer.delivered += taken;
    }
    if (taken < length) {
        transfer.over_limit = true;
        return 0;  // stops the transfer: the rest of the body is not read
    }
    return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& stop = *static_cast<const std::stop_token*>(user);
    return stop.stop_requested() ? 1 : 0;
}

CURLcode add_extra_roots(CURL*, void* ssl_context, void* user) {
    const auto& pem = *static_cast<const std::string*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio) return CURLE_OUT_OF_MEMORY;
    int added = 0;
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, certificate) == 1) ++added;
        X509_free(certificate);
    }
    BIO_free(bio);
    ERR_clear_error();  // the read that ends the loop leaves an end-of-data error behind
    return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

HttpsClient::HttpsClient(HttpsClientOptions options) : options_(std::move(options)) {}

std::chrono::milliseconds HttpsClient::effective_deadline(const HttpsRequest& request) const {
    if (options_.deadline_ceiling) return std::min(request.deadline, *options_.deadline_ceiling);
    return request.deadline;
}

std::expected<HttpsAnswer, HttpsError> HttpsClient::get_streaming(const HttpsRequest& request,
                                                                  const HttpsBodySink& sink) const {
    const CurlLibrary* library = curl_library();
    if (!library) return std::unexpected(HttpsError{HttpsFailure::unreachable, 0, "libcurl could not be opened"});
    const CurlLibrary& curl = *library;
    EasyHandle easy(curl.easy_init(), EasyHandleDeleter{library});
    if (!easy) return std::unexpected(HttpsError{HttpsFailure::unreachable, 0, "libcurl could not start"});
    CURL* handle = easy.get();
    Transfer transfer{.curl = library, .handle = handle, .sink = &sink, .limit = request.body_limit};
    char error_text[CURL_ERROR_SIZE] = {};

    curl.easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easy_setopt(handle, CURLOPT_MAXREDIRS, request.max_redirects);
    curl.easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl.easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // An empty proxy turns off the proxy variables of the environment; "*" bypasses any left.
    curl.easy_setopt(handle, CURLOPT_PROXY, "");
    curl.easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl.easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "gzip");
    if (!request.user_agent.empty()) curl.easy_setopt(handle, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl.easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(effective_deadline(request).count()));
    curl.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for name look-ups
    curl.easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl.easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl.easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl.easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    if (request.stop.stop_possible()) {
        curl.easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl.easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl.easy_setopt(handle, CURLOPT_XFERINFODATA, &request.stop);
    }
    if (!options_.extra_root_pem.empty()) {
        // The roots are added to this handle's own store, never to one libcurl keeps for reuse.
        curl.easy_setopt(handle, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        curl.easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, add_extra_roots);
        curl.easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &options_.extra_root_pem);
    }

    const CURLcode code = curl.easy_perform(handle);
    const std::string detail = error_text[0] ? error_text : curl.easy_strerror(code);
    long status = 0;
    curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);

    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.over_limit))
        return HttpsAnswer{status, transfer.delivered, transfer.over_limit};
    if (code == CURLE_HTTP_RETURNED_ERROR) return std::unexpected(HttpsError{HttpsFailure::http_error, status, detail});
    if (code == CURLE_WRITE_ERROR && transfer.sink_stopped)
        return std::unexpected(HttpsError{HttpsFailure::sink_stopped, status, detail});
    const HttpsFailure kind = transfer.answered ? HttpsFailure::body_interrupted : HttpsFailure::unreachable;
    return std::unexpected(HttpsError{kind, status, detail});
}

std::expected<HttpsBody, HttpsError> HttpsClient::get(const HttpsRequest& request) const {
    HttpsBody body;
    const HttpsBodySink append = [&body](std::string_view piece) {
        body.bytes.append(piece);
        return true;
    };
    auto answer = get_streaming(request, append);
    if (!answer) return std::unexpected(std::move(answer).error());
    body.answer = *answer;
    return body;
}

}  // namespace lark
