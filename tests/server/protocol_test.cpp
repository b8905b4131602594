// What the server does at the HTTP level: page origins, preflight, body caps, malformed input,
// keep-alive; and two server processes sharing one PostgreSQL database.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "server_test_bed.h"

namespace lark::server::testing {
namespace {

class ProtocolTest : public StartedServerTestBed {
protected:
    std::vector<std::string> server_arguments() override { return {"--allow-origin", "https://example.org"}; }
};

TEST_P(ProtocolTest, OnlyThePagesOriginsMayCallFromABrowser) {
    struct Case {
        std::string origin;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"larkspan://localhost", true},         {"http://127.0.0.1:5173", true}, {"https://example.org", true},
        {"https://updates.larkspan.app", true}, {"http://127.0.0.1", false},     {"http://127.0.0.1:99999", false},
        {"http://localhost:5173", false},       {"https://evil.example", false}, {"null", false},
    };
    for (const auto& c : cases) {
        Call preflight;
        preflight.method = "OPTIONS";
        preflight.target = "/functions/v1/account";
        preflight.headers = {{"Origin", c.origin},
                             {"Access-Control-Request-Method", "POST"},
                             {"Access-Control-Request-Headers", "apikey,authorization,content-type,x-user-token"}};
        const auto reply = send_call(port(), preflight);
        if (c.allowed) {
            EXPECT_EQ(reply.status, 204) << c.origin;
            EXPECT_EQ(reply.headers.at("access-control-allow-origin"), c.origin);
            EXPECT_NE(reply.headers.at("access-control-allow-headers").find("x-user-token"), std::string::npos);
            EXPECT_NE(reply.headers.at("access-control-allow-methods").find("PATCH"), std::string::npos);
        } else {
            EXPECT_EQ(reply.status, 403) << c.origin;
            EXPECT_FALSE(reply.headers.contains("access-control-allow-origin")) << c.origin;
        }
    }
    const auto refused =
        request("POST", "/functions/v1/account", "", R"({"action":"login"})", {{"Origin", "https://evil.example"}});
    EXPECT_EQ(refused.status, 403);
    const auto answered =
        request("POST", "/functions/v1/account", "", R"({"action":"login"})", {{"Origin", "larkspan://localhost"}});
    EXPECT_EQ(answered.status, 400);
    EXPECT_EQ(answered.headers.at("access-control-allow-origin"), "larkspan://localhost");
}

TEST_P(ProtocolTest, BodiesAreCappedAndMalformedRequestsRefused) {
    const Account alice = sign_up("alice");
    const std::string big(70 * 1024, 'x');
    EXPECT_EQ(account_function({{"action", "login"}, {"username", big}, {"password", "x"}}).status, 413);
    Call huge;
    huge.method = "PUT";  // a method for which the client adds no length of its own
    huge.target = "/rest/v1/ip_entries?on_conflict=user_id,address";
    huge.headers = {{"Content-Length", std::to_string(17 * 1024 * 1024)}, {"apikey", publishable_key}};
    EXPECT_EQ(send_call(port(), huge).status, 413);
    Call chunked;
    chunked.method = "PUT";
    chunked.target = "/functions/v1/account";
    chunked.headers = {{"Transfer-Encoding", "chunked"}};
    EXPECT_EQ(send_call(port(), chunked).status, 400);
    Call bad_version;
    bad_version.target = "/ HTTP/2.0 x";
    EXPECT_EQ(send_call(port(), bad_version).status, 400);
    EXPECT_EQ(request("GET", "/nowhere").status, 404);
    EXPECT_EQ(request("GET", "/functions/v1/account").status, 405);
    EXPECT_EQ(account_function(Json::array()).json()["error"], "The request body must be a JSON object.");
    // The server still answers.
    EXPECT_EQ(request("GET", "/rest/v1/profiles?select=disabled&limit=1", alice.access_token).status, 200);
}

TEST_P(ProtocolTest, KeptConnectionsCarrySeveralRequests) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string one =
        "POST /functions/v1/account HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + std::string(publishable_key) +
        "\r\nContent-Length: 2\r\n\r\n{}";
    const std::string both = one + one;
    ASSERT_EQ(::send(fd, both.data(), both.size(), MSG_NOSIGNAL), static_cast<ssize_t>(both.size()));
    std::string data;
    char buffer[4096];
    while (data.find("Unknown action.") == data.rfind("Unknown action.")) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    EXPECT_NE(data.find("Unknown action."), data.rfind("Unknown action.")) << data;
}

INSTANTIATE_TEST_SUITE_P(Engines, ProtocolTest, every_engine(), engine_name);

class SharedDatabaseTest : public ServerTestBed {};

TEST_P(SharedDatabaseTest, TwoServersServingOneAccountAlternatelyLoseNothing) {
    server_ = start_server();
    auto second = start_server();
    ASSERT_TRUE(second->started());
    const Account alice = sign_up("alice");
    std::string access = alice.access_token;
    std::string refresh_token = alice.refresh_token;
    constexpr int rounds = 40;
    for (int i = 0; i < rounds; ++i) {
        const std::uint16_t on = i % 2 == 0 ? port() : second->port();
        const auto pushed = push_ip_entries(access,
                                            Json::array({{{"address", "10.0.0." + std::to_string(i)},
                                                          {"label", "round " + std::to_string(i)},
                                                          {"deleted", false}}})
                                                .dump(),
                                            on);
        ASSERT_EQ(pushed.status, 201) << pushed.body;
        // Every few rounds the tokens are renewed on the other server.
        if (i % 5 == 4) {
            const auto renewed = refresh(refresh_token, i % 2 == 0 ? second->port() : port());
            ASSERT_EQ(renewed.status, 200) << renewed.body;
            access = renewed.json()["access_token"];
            refresh_token = renewed.json()["refresh_token"];
        }
    }
    for (const std::uint16_t on : {port(), second->port()}) {
        const auto rows = request("GET", ip_list, access, "", {}, on);
        EXPECT_EQ(rows.json().size(), static_cast<std::size_t>(rounds));
    }
    EXPECT_EQ(second->stop(), 0);
}

// Several servers on one SQLite file work too, but the point is PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Engines, SharedDatabaseTest, ::testing::Values(TestEngine::postgres, TestEngine::sqlite),
                         engine_name);

}  // namespace
}  // namespace lark::server::testing
