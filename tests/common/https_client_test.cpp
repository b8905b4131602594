#include "common/https_client.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <fstream>

#include "common/sha256.h"
#include "support/https_test_certificates.h"
#include "support/https_test_environment.h"
#include "support/https_test_server.h"
#include "support/test_app.h"

namespace lark {
namespace {

using testing::HttpsTestServer;
using testing::ScopedEnvironmentVariable;

HttpsClient trusting_client(std::optional<std::chrono::milliseconds> ceiling = std::nullopt) {
    return HttpsClient(HttpsClientOptions{testing::https_test_certificates().authority_pem, ceiling});
}

HttpsRequest request_for(std::string url, std::size_t body_limit = 1 << 20) {
    HttpsRequest request(std::move(url), std::chrono::seconds(30), body_limit);
    request.user_agent = "Larkspan-update-check";
    return request;
}

// A request without its own deadline and body limit cannot be written.
static_assert(!std::is_default_constructible_v<HttpsRequest>);
static_assert(!std::is_constructible_v<HttpsRequest, std::string>);

HttpsFailure failure_of(const std::expected<HttpsBody, HttpsError>& result) {
    EXPECT_FALSE(result.has_value()) << "unexpected answer " << (result ? result->bytes : "");
    return result ? HttpsFailure::sink_stopped : result.error().kind;
}

TEST(HttpsClient, GetsTheBodyOverTlsTwelveAndThirteen) {
    struct Case {
        const char* name;
        int version;
    };
    for (const Case& c : {Case{"TLS 1.2", TLS1_2_VERSION}, Case{"TLS 1.3", TLS1_3_VERSION}}) {
        HttpsTestServer server({.min_tls_version = c.version, .max_tls_version = c.version});
        server.answer("/hello", testing::text_answer("hello over TLS"));
        const auto result = trusting_client().get(request_for(server.url("/hello")));
        ASSERT_TRUE(result) << c.name << ": " << result.error().detail;
        EXPECT_EQ(result->answer.status, 200) << c.name;
        EXPECT_EQ(result->bytes, "hello over TLS") << c.name;
        EXPECT_FALSE(result->answer.over_limit) << c.name;
    }
}

TEST(HttpsClient, TrustsOnlyTheSystemRootsAndTheRootsItWasGiven) {
    HttpsTestServer server;
    server.answer("/hello", testing::text_answer("hello"));
    const auto& certificates = testing::https_test_certificates();
    // The environment's certificate settings add no trust, whatever they name.
    testing::TemporaryFolder folder;
    const auto authority_file = folder.path() / "authority.pem";
    std::ofstream(authority_file) << certificates.authority_pem;
    ScopedEnvironmentVariable cert_file("SSL_CERT_FILE", authority_file.string());
    ScopedEnvironmentVariable cert_dir("SSL_CERT_DIR", folder.path().string());
    ScopedEnvironmentVariable curl_bundle("CURL_CA_BUNDLE", authority_file.string());

    struct Case {
        const char* name;
        std::string extra_root;
        bool answered;
    };
    const Case cases[] = {
        {"system roots only", "", false},
        {"an unrelated root", certificates.stranger_pem, false},
        {"the server's root", certificates.authority_pem, true},
        {"both roots", certificates.stranger_pem + certificates.authority_pem, true},
    };
    for (const Case& c : cases) {
        const HttpsClient client(HttpsClientOptions{c.extra_root, std::nullopt});
        const auto result = client.get(request_for(server.url("/hello")));
        EXPECT_EQ(result.has_value(), c.answered) << c.name;
        if (!c.answered) {
            EXPECT_EQ(failure_of(result), HttpsFailure::unreachable) << c.name;
        }
    }
}

TEST(HttpsClient, ChecksTheServerName) {
    HttpsTestServer server;
    server.answer("/hello", testing::text_answer("hello"));
    for (const char* host : {"127.0.0.1", "localhost"})
        EXPECT_TRUE(trusting_client().get(request_for(server.url("/hello", host)))) << host;
    // The certificate names localhost and the loopback addresses, not this name.
    const auto result = trusting_client().get(request_for(server.url("/hello", "127.0.0.2")));
    EXPECT_EQ(failure_of(result), HttpsFailure::unreachable);
}

TEST(HttpsClient, AsksForGzipAndDecodesIt) {
    HttpsTestServer server;
    const std::string text(20000, 'z');
    server.answer("/packed", testing::gzip_answer(text));
    const auto result = trusting_client().get(request_for(server.url("/packed")));
    ASSERT_TRUE(result) << result.error().detail;
    EXPECT_EQ(result->bytes, text);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST(HttpsClient, SendsItsUserAgentAndNoOtherHeaderOfItsOwn) {
    HttpsTestServer server;
    server.answer("/hello", testing::text_answer("hello"));
    ASSERT_TRUE(trusting_client().get(request_for(server.url("/hello"))));
    HttpsRequest anonymous = request_for(server.url("/hello"));
    anonymous.user_agent.clear();
    ASSERT_TRUE(trusting_client().get(anonymous));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("User-Agent"), "Larkspan-update-check");
    EXPECT_EQ(requests[1].header("User-Agent"), "");
    for (const auto& line : requests[0].header_lines) {
        const std::string name = line.substr(0, line.find(':'));
        EXPECT_TRUE(name == "Host" || name == "User-Agent" || name == "Accept" || name == "Accept-Encoding") << line;
    }
}

TEST(HttpsClient, FollowsFiveRedirectsAndRefusesTheSixth) {
    HttpsTestServer server;
    server.answer("/end", testing::text_answer("arrived"));
    for (int hop = 1; hop <= 6; ++hop) {
        const std::string next = hop == 1 ? "/end" : "/hop" + std::to_string(hop - 1);
        server.answer("/hop" + std::to_string(hop), testing::redirect_answer(server.url(next), hop % 2 ? 302 : 301));
    }
    const auto five = trusting_client().get(request_for(server.url("/hop5")));
    ASSERT_TRUE(five) << five.error().detail;
    EXPECT_EQ(five->bytes, "arrived");
    EXPECT_EQ(failure_of(trusting_client().get(request_for(server.url("/hop6")))), HttpsFailure::unreachable);
}

TEST(HttpsClient, NeverLeavesHttps) {
    HttpsTestServer plain({.tls = false});
    plain.answer("/update.json", testing::text_answer("plain answer"));
    HttpsTestServer server;
    server.answer("/to-plain", testing::redirect_answer(plain.url("/update.json")));
    EXPECT_EQ(failure_of(trusting_client().get(request_for(server.url("/to-plain")))), HttpsFailure::unreachable);
    EXPECT_EQ(failure_of(trusting_client().get(request_for(plain.url("/update.json")))), HttpsFailure::unreachable);
    EXPECT_EQ(plain.requests().size(), 0u);
}

TEST(HttpsClient, IgnoresProxySettingsOfTheEnvironment) {
    HttpsTestServer server;
    server.answer("/hello", testing::text_answer("direct"));
    // A proxy that would refuse every connection.
    const std::string proxy = "http://127.0.0.1:1";
    ScopedEnvironmentVariable https_proxy("https_proxy", proxy);
    ScopedEnvironmentVariable https_proxy_upper("HTTPS_PROXY", proxy);
    ScopedEnvironmentVariable all_proxy("ALL_PROXY", proxy);
    ScopedEnvironmentVariable all_proxy_lower("all_proxy", proxy);
    ScopedEnvironmentVariable no_proxy("NO_PROXY", std::nullopt);
    const auto result = trusting_client().get(request_for(server.url("/hello")));
    ASSERT_TRUE(result) << result.error().detail;
    EXPECT_EQ(result->bytes, "direct");
}

TEST(HttpsClient, ReportsErrorStatusesWithoutReadingTheBody) {
    HttpsTestServer server;
    server.answer("/broken", testing::text_answer("server error page", 500));
    for (auto [path, status] : {std::pair{"/missing", 404L}, std::pair{"/broken", 500L}}) {
        const auto result = trusting_client().get(request_for(server.url(path)));
        ASSERT_EQ(failure_of(result), HttpsFailure::http_error) << path;
        EXPECT_EQ(result.error().status, status) << path;
    }
}

TEST(HttpsClient, TellsAnUnansweredRequestFromAnInterruptedBody) {
    HttpsTestServer server;
    // The server decides: it hangs up before answering, or in the middle of the body.
    server.answer("/hung-up", testing::closed_answer());
    server.answer("/half", testing::cut_body_answer(std::string(4000, 'h'), 1000));
    EXPECT_EQ(failure_of(trusting_client().get(request_for(server.url("/hung-up")))), HttpsFailure::unreachable);
    EXPECT_EQ(failure_of(trusting_client().get(request_for(server.url("/half")))), HttpsFailure::body_interrupted);
}

TEST(HttpsClient, ARequestThatIsNeverAnsweredEndsAtItsDeadline) {
    HttpsTestServer server;
    server.answer("/silent", testing::stalled_answer());  // answers only when released, never here
    const HttpsClient impatient = trusting_client(std::chrono::milliseconds(700));
    EXPECT_EQ(impatient.effective_deadline(request_for("https://x/")), std::chrono::milliseconds(700));
    EXPECT_EQ(trusting_client().effective_deadline(request_for("https://x/")), std::chrono::seconds(30));
    EXPECT_EQ(failure_of(impatient.get(request_for(server.url("/silent")))), HttpsFailure::unreachable);
}

TEST(HttpsClient, UnusableAddressesAreUnreachable) {
    for (const char* url : {"", "not an address", "https://", "ftp://127.0.0.1/", "https://127.0.0.1:1/closed"})
        EXPECT_EQ(failure_of(trusting_client().get(request_for(url))), HttpsFailure::unreachable) << url;
}

TEST(HttpsClient, DeliversAtMostTheBodyLimit) {
    HttpsTestServer server;
    std::string body(70000, '\0');
    testing::fill_generated(0, body);
    server.answer("/large", testing::text_answer(body));
    server.answer("/packed", testing::gzip_answer(body));
    server.answer("/exact", testing::text_answer(body.substr(0, 65536)));
    struct Case {
        const char* path;
        std::size_t delivered;
        bool over_limit;
    };
    for (const Case& c : {Case{"/large", 65536, true}, Case{"/packed", 65536, true}, Case{"/exact", 65536, false}}) {
        const auto result = trusting_client().get(request_for(server.url(c.path), 65536));
        ASSERT_TRUE(result) << c.path << ": " << result.error().detail;
        EXPECT_EQ(result->bytes, body.substr(0, c.delivered)) << c.path;
        EXPECT_EQ(result->answer.body_size, c.delivered) << c.path;
        EXPECT_EQ(result->answer.over_limit, c.over_limit) << c.path;
    }
}

TEST(HttpsClient, StreamsLargeBodiesInOrderAndStopsWhenTheSinkSays) {
    HttpsTestServer server;
    const std::uint64_t size = 24ull << 20;
    server.answer("/stream", testing::generated_answer(size, "start of the stream\n"));
    Sha256 hash;
    std::uint64_t received = 0;
    const auto streamed =
        trusting_client().get_streaming(request_for(server.url("/stream"), size), [&](std::string_view piece) {
            hash.update(piece);
            received += piece.size();
            return true;
        });
    ASSERT_TRUE(streamed) << streamed.error().detail;
    EXPECT_EQ(streamed->body_size, size);
    EXPECT_EQ(received, size);
    EXPECT_FALSE(streamed->over_limit);
    EXPECT_EQ(hex_digest(hash.finish()), testing::generated_sha256_hex(size, "start of the stream\n"));

    const auto stopped = trusting_client().get_streaming(request_for(server.url("/stream"), size),
                                                         [](std::string_view) { return false; });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, HttpsFailure::sink_stopped);
}

}  // namespace
}  // namespace lark
