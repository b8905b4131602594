// The HTTP layer alone, on loopback in this process, with routes of the test's own: what a
// client that misuses the connection (a head that never ends, a body or a reader that hardly
// moves, a crowd that only holds connections, a head two readers would frame differently) gets,
// and how the server stops.
#include "server/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "server_process.h"
#include "support/run_program.h"

namespace lark::server::testing {
namespace {

using namespace std::chrono_literals;

bool send_text(int fd, std::string_view text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Everything the server sends until it closes the connection, `enough` bytes have come, or
// `patience` has passed.
std::string read_to_end(int fd, std::chrono::milliseconds patience = 20s, std::size_t enough = SIZE_MAX) {
    std::string data;
    const auto until = std::chrono::steady_clock::now() + patience;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < until && data.size() < enough) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

// Whether the server has closed the connection: nothing more to read, or a reset.
bool closed_by_server(int fd) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0) return false;
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

constexpr std::string_view too_large_json = R"({"message":"The request is too large."})";

// Waits until `count` of the sockets show one of `events` (POLLIN for an end of stream, POLLERR or
// POLLHUP for a reset), or 20 s pass with none more; gives how many did, and leaves in `fds` those
// that did not.
std::size_t wait_until_shown(std::vector<int>& fds, short events, std::size_t count) {
    std::vector<pollfd> waiting;
    for (const int fd : fds) waiting.push_back({fd, events, 0});
    std::size_t shown = 0;
    while (shown<count&& ::poll(waiting.data(), waiting.size(), 20000)> 0) {
        const auto before = waiting.size();
        std::erase_if(waiting,
                      [&](const pollfd& entry) { return (entry.revents & (events | POLLERR | POLLHUP)) != 0; });
        shown += before - waiting.size();
    }
    fds.clear();
    for (const pollfd& entry : waiting) fds.push_back(entry.fd);
    return shown;
}

// The status lines in what the server sent.
std::size_t status_lines(const std::string& answer) {
    std::size_t count = answer.starts_with("HTTP/") ? 1 : 0;
    for (auto at = answer.find("\nHTTP/"); at != std::string::npos; at = answer.find("\nHTTP/", at + 1)) ++count;
    return count;
}

// A server whose routes answer 200 with the peer's address, a body of `reply_bytes` bytes to a
// read of /large, and throw on /throw; a head for /locked is refused with a 401.
class HttpEdgeTest : public ::testing::Test {
protected:
    void start(HttpServerLimits limits, const std::string& host = "127.0.0.1") {
        server_ = std::make_unique<HttpServer>(
            [](const HttpRequest& request) -> std::expected<BodyAllowance, HttpResponse> {
                // As the sync server refuses a request without its key, from the head.
                if (request.path == "/locked") {
                    HttpResponse refused;
                    refused.status = 401;
                    refused.body = R"({"message":"No key."})";
                    return std::unexpected(refused);
                }
                return BodyAllowance{1 << 20, {}};
            },
            [this](const HttpRequest& request) { return answer(request); }, limits);
        // As the sync server adds what lets the page read its answers.
        server_->dress_own_refusals(
            [](const HttpRequest&, HttpResponse& response) { response.headers.emplace_back("X-Dressed", "yes"); });
        auto port = server_->start(host, 0);
        ASSERT_TRUE(port) << port.error();
        port_ = *port;
    }
    HttpResponse answer(const HttpRequest& request) {
        ++handled_;
        if (request.path == "/throw") throw std::runtime_error("a route's fault");
        if (request.path == "/wait") {
            std::unique_lock<std::mutex> hold(mutex_);
            waiting_ = true;
            changed_.notify_all();
            changed_.wait(hold, [this] { return released_; });
        }
        HttpResponse reply;
        reply.content_type = "text/plain";
        reply.body = request.path == "/large" ? std::string(reply_bytes_, 'r') : request.peer;
        return reply;
    }
    HttpReply get(const std::string& target, const std::string& source = "") {
        Call call;
        call.target = target;
        call.source_address = source;
        return send_call(port_, call);
    }
    void TearDown() override {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        if (server_) server_->stop();
    }

    std::unique_ptr<HttpServer> server_;
    std::uint16_t port_ = 0;
    std::atomic<int> handled_{0};
    std::size_t reply_bytes_ = 1 << 20;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool released_ = false;
};

TEST_F(HttpEdgeTest, HeadsTwoReadersWouldFrameDifferentlyGetOneBadRequestAndNothingAfterIsRead) {
    start({});
    struct Case {
        const char* request;
        const char* message;
    };
    const Case cases[] = {
        // The second length would make a proxy in front read the next request as this body.
        {"POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 31\r\n\r\n"
         "{}GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n",
         "The request has more than one Content-Length."},
        {"GET /a HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n",
         "The request has more than one Host."},
        // The library refuses this one itself, with a text of its own.
        {"GET /a HTTP/1.1\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n", "Host:"},
    };
    for (const auto& [request, message] : cases) {
        const int fd = connect_loopback(port_);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_text(fd, request));
        const std::string answer = read_to_end(fd);
        EXPECT_TRUE(closed_by_server(fd)) << answer;
        ::close(fd);
        EXPECT_EQ(status_lines(answer), 1u) << answer;
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << answer;
        EXPECT_NE(answer.find(message), std::string::npos) << answer;
    }
    EXPECT_EQ(handled_, 0);
    // HTTP/1.0 has no Host to require; one Host and one length are served as always.
    const int fd = connect_loopback(port_);
    ASSERT_TRUE(send_text(fd, "GET /a HTTP/1.0\r\n\r\n"));
    EXPECT_TRUE(read_to_end(fd).starts_with("HTTP/1.1 200")) << "HTTP/1.0";
    ::close(fd);
    EXPECT_EQ(get("/a").status, 200);
    EXPECT_EQ(handled_, 2);
}

TEST_F(HttpEdgeTest, EveryHeadHasOneReadingOrIsRefusedOnceAndTheConnectionClosed) {
    start({});
    // Each head is one that another reader (a proxy in front) could frame differently, with a
    // body that is itself a whole request: read as a second request, it would get a second
    // answer. Each gets one refusal, and nothing after it is read as a request.
    const std::string hidden = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string length = std::to_string(hidden.size());
    char size[16] = {};
    std::to_chars(size, size + sizeof size, hidden.size(), 16);
    const std::string chunked = std::string(size) + "\r\n" + hidden + "\r\n0\r\n\r\n";
    struct Case {
        std::string request;
        const char* status;
    };
    const Case cases[] = {
        {"POST /a HTTP/1.1\r\nHost: x\r\nContent-Length : " + length + "\r\n\r\n" + hidden, "400"},
        // A length folded onto the line before it, and a line folded onto a length.
        {"POST /a HTTP/1.1\r\nHost: x\r\nX-Pad: a\r\n Content-Length: " + length + "\r\n\r\n" + hidden, "400"},
        {"POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: " + length + "\r\n x\r\n\r\n" + hidden, "400"},
        {"POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding : chunked\r\n\r\n" + chunked, "400"},
        {"POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked, "400"},
        {"POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n" + chunked, "400"},
        {"POST /a HTTP/1.1\r\nHost: x\r\nContent Length: " + length + "\r\n\r\n" + hidden, "400"},
        {"GET /a HTTP/1.1\r\nHost: x\r\nX Pad: a\r\n\r\n" + hidden, "400"},
        {"GET /a HTTP/1.2\r\nHost: x\r\n\r\n" + hidden, "505"},
        {"GET /a HTTP/2.0\r\nHost: x\r\n\r\n" + hidden, "505"},
        {"HELLO\r\n\r\n" + hidden, "400"},
        // A bare LF ends a line for some readers and not for others.
        {"GET /a HTTP/1.1\nHost: x\n\n" + hidden, "400"},
        {"POST /a HTTP/1.1\r\nHost: x\nContent-Length: " + length + "\r\n\r\n" + hidden, "400"},
    };
    for (const auto& [request, status] : cases) {
        const int fd = connect_loopback(port_);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_text(fd, request));
        const std::string answer = read_to_end(fd);
        EXPECT_TRUE(closed_by_server(fd)) << request << "\n" << answer;
        ::close(fd);
        EXPECT_TRUE(answer.starts_with(std::string("HTTP/1.1 ") + status)) << request << "\n" << answer;
        EXPECT_EQ(status_lines(answer), 1u) << request << "\n" << answer;
    }
    EXPECT_EQ(handled_, 0);
    // The same heads without their flaw are served.
    const int fd = connect_loopback(port_);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_text(fd,
                          "POST /a HTTP/1.1\r\nHost: x\r\nX-Pad: a\r\nContent-Length: 2\r\n"
                          "Connection: close\r\n\r\n{}"));
    EXPECT_TRUE(read_to_end(fd).starts_with("HTTP/1.1 200"));
    ::close(fd);
    EXPECT_EQ(handled_, 1);
}

// Sends the head of a body far past what the routes take, so that the answer comes from the head
// alone, and reads that answer up to the server's end of stream.
std::string refused_from_head(int fd) {
    if (!send_text(fd, "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 1073741824\r\n\r\n")) return {};
    return read_to_end(fd);
}

// Goes on sending the body, a piece and a pause at a time, until the server cuts the connection off
// or `most` bytes have gone; gives the bytes sent.
std::size_t send_until_cut_off(int fd, std::size_t most, std::size_t piece_bytes, std::chrono::milliseconds pause) {
    const std::string piece(piece_bytes, 'b');
    std::size_t sent = 0;
    while (sent < most) {
        const ssize_t n = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
    return sent;
}

TEST_F(HttpEdgeTest, AfterAnAnswerFromTheHeadWhatTheClientStillSendsIsReadForABoundedTimeAndNumberOfBytes) {
    // Bytes: read and dropped up to 256 KiB, then the connection is cut off; a client sending
    // as fast as it can does not get to send 64 MiB.
    HttpServerLimits limits;
    limits.linger_seconds = 600;
    limits.linger_bytes = 256 << 10;
    start(limits);
    int fd = connect_loopback(port_);
    ASSERT_GE(fd, 0);
    std::string answer = refused_from_head(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer;
    EXPECT_TRUE(answer.ends_with(too_large_json)) << answer;
    const std::size_t sent = send_until_cut_off(fd, 64 << 20, 64 << 10, 0ms);
    EXPECT_GE(sent, std::size_t{256} << 10);
    EXPECT_LT(sent, std::size_t{64} << 20);
    ::close(fd);
    server_->stop();

    // Time: a client that sends a little every 50 ms, and would for ever, is cut off once the
    // second allowed has passed (a server that kept it would let it send all 400 pieces).
    limits.linger_seconds = 1;
    limits.linger_bytes = 1 << 30;
    start(limits);
    fd = connect_loopback(port_);
    ASSERT_GE(fd, 0);
    answer = refused_from_head(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer;
    EXPECT_LT(send_until_cut_off(fd, 400 * 1024, 1024, 50ms), 400u * 1024);
    ::close(fd);
    EXPECT_EQ(handled_, 0);
}

TEST_F(HttpEdgeTest, AMalformedLengthIsRefusedByTheLibraryAndWhatFollowsIsReadButNeverServed) {
    start({});
    // The library refuses these lengths itself, before any route sees the head: one answer, with
    // one status line (a second head after the first would be read by a client or a proxy as
    // the answer to its next request). What the client sends after it is read and dropped, not
    // served, not reset.
    struct Case {
        const char* length;
        const char* status;
    };
    const Case cases[] = {
        {"-1", "400"},
        {"+2", "400"},
        {"2, 2", "400"},
        {"0x2", "400"},
        {"2 2", "400"},
        {"", "400"},
        // 2^64: past any length the library can hold, so too large rather than malformed.
        {"18446744073709551616", "413"},
    };
    for (const auto& [length, status] : cases) {
        const int fd = connect_loopback(port_);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_text(fd, "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::string(length) +
                                      "\r\n\r\n{}GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_EQ(send_until_cut_off(fd, 1 << 20, 64 << 10, 0ms), 1u << 20) << length;
        const std::string answer = read_to_end(fd);
        ::close(fd);
        EXPECT_TRUE(answer.starts_with(std::string("HTTP/1.1 ") + status)) << length << ": " << answer;
        EXPECT_EQ(status_lines(answer), 1u) << length << ": " << answer;
    }
    EXPECT_EQ(handled_, 0);
    // The same on a connection kept open: the library reads the second head itself, and its
    // refusal is the second and last answer (right after the first one's body, the peer's
    // address).
    const int fd = connect_loopback(port_);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_text(fd,
                          "GET /a HTTP/1.1\r\nHost: x\r\n\r\nPOST /a HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n"
                          "{}GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n"));
    const std::string answers = read_to_end(fd);
    ::close(fd);
    const auto second = answers.find("127.0.0.1HTTP/1.1 400");
    ASSERT_TRUE(answers.starts_with("HTTP/1.1 200") && second != std::string::npos) << answers;
    EXPECT_EQ(status_lines(answers.substr(second + 9)), 1u) << answers;
    EXPECT_EQ(handled_, 1);
}

TEST_F(HttpEdgeTest, OnlySoManyConnectionsLingerAfterAnAnswerFromTheHeadAndTheServerGoesOnServing) {
    HttpServerLimits limits;
    limits.lingering_connections = 4;
    limits.linger_seconds = 600;  // the lingering ones stay for the whole test
    start(limits);
    // 40 clients, ten from each of four addresses, each refused from its head, each then sending
    // a byte more. Four linger: the byte is read. The rest are closed as soon as they are
    // answered, and the byte comes back as a reset.
    std::vector<int> clients;
    for (int i = 0; i < 40; ++i) {
        const int fd = connect_loopback(port_, "127.0.0." + std::to_string(2 + i % 4));
        ASSERT_GE(fd, 0);
        const std::string answer = refused_from_head(fd);
        ASSERT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer;
        clients.push_back(fd);
    }
    for (const int fd : clients) ASSERT_TRUE(send_text(fd, "b"));
    // A reset socket is in error and hung up; a lingering one is neither.
    std::vector<int> lingering = clients;
    EXPECT_EQ(wait_until_shown(lingering, 0, 36), 36u);
    // Another client is served as ever, and the four still linger.
    EXPECT_EQ(get("/a", "127.0.0.9").status, 200);
    ASSERT_EQ(lingering.size(), 4u);
    for (const int fd : lingering) {
        pollfd state{fd, 0, 0};
        EXPECT_EQ(::poll(&state, 1, 0), 0) << "reset or hung up: " << state.revents;
    }
    for (const int fd : clients) ::close(fd);
}

TEST_F(HttpEdgeTest, OneClientFillingTheLingeringPlacesCannotMakeAnotherLoseItsAnswerFromTheHead) {
    HttpServerLimits limits;
    limits.linger_seconds = 600;  // the first client's places stay taken for the whole test
    start(limits);
    // 300 heads from one address, each announcing a body of 1,000,000 bytes, each answered 401
    // from its head and left open: more than there are places to linger in.
    const std::string head = "POST /locked HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n";
    std::vector<int> hog;
    for (int i = 0; i < 300; ++i) {
        const int fd = connect_loopback(port_, "127.0.0.2");
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_text(fd, head));
        ASSERT_TRUE(read_to_end(fd).starts_with("HTTP/1.1 401")) << i;
        hog.push_back(fd);
    }
    // Clients on other addresses send the whole body before they read, as most do: each reads
    // its 401, where a reset would have destroyed it.
    const std::string body(1'000'000, 'b');
    for (int i = 0; i < 5; ++i) {
        const int fd = connect_loopback(port_, "127.0.0." + std::to_string(3 + i));
        ASSERT_GE(fd, 0);
        const bool sent = send_text(fd, head) && send_text(fd, body);
        const std::string answer = read_to_end(fd);
        ::close(fd);
        EXPECT_TRUE(sent) << i << ": the connection broke while the body was sent";
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 401")) << i << ": " << answer;
    }
    for (const int fd : hog) ::close(fd);
    EXPECT_EQ(handled_, 0);
}

TEST_F(HttpEdgeTest, ABodyPastTheBudgetOfRequestsInFlightWaitsForRoomWhileSmallBodiesGoOn) {
    HttpServerLimits limits;
    limits.requests_in_flight_bytes = 150'000;
    limits.small_body_bytes = 1000;
    start(limits);
    const auto post = [this](const std::string& target, std::size_t bytes, const std::string& source) {
        Call call;
        call.method = "POST";
        call.target = target;
        call.body = std::string(bytes, 'b');
        call.source_address = source;
        return send_call(port_, call).status;
    };
    // One body of 100,000 bytes is held in its route; a second would pass the budget.
    std::thread first([&] { EXPECT_EQ(post("/wait", 100'000, "127.0.0.2"), 200); });
    {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [this] { return waiting_; });
    }
    int second_status = 0;
    std::thread second([&] { second_status = post("/a", 100'000, "127.0.0.3"); });
    // A small body has a budget of its own and is served meanwhile; the second large one is not.
    EXPECT_EQ(post("/a", 100, "127.0.0.4"), 200);
    EXPECT_EQ(handled_, 2);
    {
        std::lock_guard<std::mutex> hold(mutex_);
        released_ = true;
    }
    changed_.notify_all();
    first.join();
    second.join();
    // It waited, and was served, not refused.
    EXPECT_EQ(second_status, 200);
    EXPECT_EQ(handled_, 3);
}

TEST_F(HttpEdgeTest, AHeadThatTricklesInIsClosedAtItsDeadlineAndASlowBodyBelowTheLeastRate) {
    HttpServerLimits limits;
    limits.head_seconds = 1;
    limits.min_bytes_per_second = 1000;
    start(limits);
    // One byte of head every 100 ms: each would restart a timeout of silence, not the deadline.
    const int head = connect_loopback(port_);
    // A body of 100 kB at about 200 bytes a second, far below the least rate.
    const int body = connect_loopback(port_);
    ASSERT_GE(head, 0);
    ASSERT_GE(body, 0);
    ASSERT_TRUE(send_text(body, "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n"));
    const std::string trickle = "GET /a HTTP/1.1\r\nX-Padding: " + std::string(1000, 'p');
    bool head_closed = false, body_closed = false;
    // Far longer than either limit allows; a server that keeps them waits this out and fails.
    for (std::size_t i = 0; i < trickle.size() && i < 150 && !(head_closed && body_closed); ++i) {
        if (!head_closed) head_closed = closed_by_server(head) || !send_text(head, trickle.substr(i, 1));
        if (!body_closed) body_closed = closed_by_server(body) || !send_text(body, std::string(20, 'b'));
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(head_closed);
    EXPECT_TRUE(body_closed);
    ::close(head);
    ::close(body);
    EXPECT_EQ(handled_, 0);
    // A head and body sent at once are served.
    Call call;
    call.method = "POST";
    call.target = "/a";
    call.body = std::string(100000, 'b');
    EXPECT_EQ(send_call(port_, call).status, 200);
}

TEST_F(HttpEdgeTest, ACrowdOfIdleConnectionsPastTheBudgetMakesRoomForANewClient) {
    HttpServerLimits limits;
    limits.connections = 60;
    limits.connections_per_address = 32;
    // Neither deadline nor silence frees the crowd within the test.
    limits.head_seconds = 600;
    limits.connection_timeout_seconds = 600;
    start(limits);
    // 25 from each of three addresses, each under the per-address limit, 75 in all.
    std::vector<int> crowd;
    for (int address = 2; address <= 4; ++address)
        for (int i = 0; i < 25; ++i) {
            const int fd = connect_loopback(port_, "127.0.0." + std::to_string(address));
            ASSERT_GE(fd, 0);
            send_text(fd, "G");
            crowd.push_back(fd);
        }
    // Every one of them has been taken in by the server, each pushing out the oldest idle one
    // once the budget is full; the newcomer is served, not left waiting for the crowd to go.
    const int client = connect_loopback(port_, "127.0.0.9");
    ASSERT_GE(client, 0);
    ASSERT_TRUE(send_text(client, "GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    const std::string answer = read_to_end(client, 60s);
    ::close(client);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n127.0.0.9")) << answer;
    // The newest of the crowd is still open; the oldest made room: at least the 15 past the
    // budget, once the server has taken them all. (Its listening threads take connections in no
    // fixed order: the newcomer may come, be served and go before the last of the crowd is
    // taken, and then leaves room for it. Which ones go is not fixed either, but all of them
    // came before the last few.)
    EXPECT_FALSE(closed_by_server(crowd.back()));
    std::vector<int> open = crowd;
    EXPECT_GE(wait_until_shown(open, POLLIN, 15), 15u);
    for (const int fd : crowd) ::close(fd);
}

TEST_F(HttpEdgeTest, ReadsPastTheReplyBudgetAreAnsweredBusyUntilTheReadersTakeTheirReplies) {
    HttpServerLimits limits;
    // Replies of 8 MiB: on loopback the kernel takes up to a few MiB of each off the server.
    reply_bytes_ = 8 << 20;
    limits.replies_in_flight_bytes = 32 << 20;
    limits.reply_reserve_bytes = 8 << 20;
    limits.head_seconds = 600;  // readers that do not read are not closed within the test
    start(limits);
    // Readers that ask for a large reply and never read it, until the server turns one away.
    std::vector<int> readers;
    HttpReply turned_away;
    for (int i = 0; i < 12 && turned_away.status != 503; ++i) {
        const int fd = connect_loopback(port_, "127.0.0.2", 4096);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_text(fd, "GET /large HTTP/1.1\r\nHost: x\r\n\r\n"));
        readers.push_back(fd);
        // Each reply is under way before the next asks (its first bytes have arrived).
        pollfd ready{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 20000), 1);
        turned_away = get("/large", "127.0.0.3");
    }
    ASSERT_EQ(turned_away.status, 503) << readers.size() << " readers of 8 MiB each";
    EXPECT_EQ(turned_away.headers["retry-after"], "5");
    EXPECT_EQ(turned_away.json()["message"], "The sync server is busy. Try again in a few seconds.");
    EXPECT_EQ(turned_away.headers["x-dressed"], "yes");
    // What does not build a large reply still goes through.
    Call post;
    post.method = "POST";
    post.target = "/a";
    EXPECT_EQ(send_call(port_, post).status, 200);
    // A reader that takes its reply makes room again.
    EXPECT_GE(read_to_end(readers.front(), 60s, reply_bytes_).size(), reply_bytes_);
    HttpReply again;
    for (int i = 0; i < 100 && again.status != 200; ++i) again = get("/large", "127.0.0.3");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body.size(), reply_bytes_);
    for (const int fd : readers) ::close(fd);
}

TEST_F(HttpEdgeTest, ARequestThatFailsIsAnswered500AndTheServerGoesOn) {
    start({});
    const auto failed = get("/throw");
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.json()["message"], "The server could not answer this request.");
    EXPECT_EQ(failed.headers.at("x-dressed"), "yes");
    EXPECT_EQ(get("/a").status, 200);
}

TEST_F(HttpEdgeTest, StoppingRefusesNewConnectionsWhileTheRequestInProgressFinishes) {
    start({});
    HttpReply in_progress;
    std::thread client([&] { in_progress = get("/wait"); });
    {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [this] { return waiting_; });
    }
    std::thread stopper([&] { server_->stop(); });
    // Once stopping, a new connection is refused at once instead of waiting, unserved, in the
    // listening socket's queue.
    bool refused = false;
    for (int i = 0; i < 200 && !refused; ++i) {
        const int fd = connect_loopback(port_);
        refused = fd < 0;
        if (fd >= 0) ::close(fd);
        if (!refused) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(refused);
    {
        std::lock_guard<std::mutex> hold(mutex_);
        released_ = true;
    }
    changed_.notify_all();
    stopper.join();
    client.join();
    EXPECT_EQ(in_progress.status, 200);
}

// An IPv6 connection to [::1]:port; -1 when the machine has no IPv6 loopback.
int connect_ipv6(std::uint16_t port) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

bool has_ipv6_loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return bound;
}

TEST_F(HttpEdgeTest, ListensOnAnIPv6AddressAndOnBothFamiliesForTheUnspecifiedOne) {
    if (!has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback here";
    start({}, "::1");
    int fd = connect_ipv6(port_);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_text(fd, "GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    std::string answer = read_to_end(fd);
    ::close(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n::1")) << answer;
    // Only that address: IPv4 clients are not taken.
    EXPECT_EQ(connect_loopback(port_), -1);
    server_->stop();

    start({}, "::");
    fd = connect_ipv6(port_);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_text(fd, "GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    answer = read_to_end(fd);
    ::close(fd);
    EXPECT_TRUE(answer.ends_with("\r\n\r\n::1")) << answer;
    // An IPv4 client is known by its IPv4 address, as on an IPv4 socket.
    EXPECT_EQ(get("/a").body, "127.0.0.1");

    EXPECT_FALSE(
        HttpServer([](const HttpRequest&) -> std::expected<BodyAllowance, HttpResponse> { return BodyAllowance{}; },
                   [](const HttpRequest&) { return HttpResponse{}; }, {})
            .start("localhost", 0));
}

// A connection from `source` to `target`:port, both IPv6 addresses; -1 when it fails.
int connect_from(const std::string& source, const std::string& target, std::uint16_t port) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 from{};
    from.sin6_family = AF_INET6;
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(port);
    if (fd < 0 || ::inet_pton(AF_INET6, source.c_str(), &from.sin6_addr) != 1 ||
        ::inet_pton(AF_INET6, target.c_str(), &to.sin6_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

TEST_F(HttpEdgeTest, IPv6ClientsAreCountedPerSlash64AgainstThePerAddressLimit) {
    // In a network namespace of its own (made by this thread, and gone with it and its sockets),
    // with addresses of two /64 networks on its loopback; the server's threads are made here too.
    std::string skipped;
    std::thread inside([&] {
        const std::string failed =
            enter_own_network_with_ipv6({"fd00:1::1", "fd00:1::2", "fd00:1::3", "fd00:1::4", "fd00:1::5", "fd00:2::2"});
        if (failed == "no network namespace for this user") {
            skipped = failed;
            return;
        }
        ASSERT_EQ(failed, "");
        HttpServerLimits limits;
        limits.connections_per_address = 3;
        start(limits, "::");
        // Three connections from three addresses of one /64 take its whole allowance. Each is
        // answered once and kept open, so the server has taken all three before the fourth comes
        // (its listening threads take connections in no fixed order).
        std::vector<int> held;
        for (const std::string source : {"fd00:1::2", "fd00:1::3", "fd00:1::4"}) {
            const int fd = connect_from(source, "fd00:1::1", port_);
            ASSERT_GE(fd, 0);
            ASSERT_TRUE(send_text(fd, "GET /a HTTP/1.1\r\nHost: x\r\n\r\n"));
            std::string answer;
            for (int round = 0; round < 200 && !answer.ends_with("\r\n\r\n" + source); ++round)
                answer += read_to_end(fd, 100ms);
            ASSERT_TRUE(answer.ends_with("\r\n\r\n" + source)) << answer;
            held.push_back(fd);
        }
        // A fourth address of that /64 is closed without an answer.
        const auto ask = "GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        const int fourth = connect_from("fd00:1::5", "fd00:1::1", port_);
        ASSERT_GE(fourth, 0);
        send_text(fourth, ask);
        EXPECT_EQ(read_to_end(fourth, 20s), "");
        ::close(fourth);
        // Another /64 is served.
        const int other = connect_from("fd00:2::2", "fd00:1::1", port_);
        ASSERT_GE(other, 0);
        ASSERT_TRUE(send_text(other, ask));
        const std::string answer = read_to_end(other);
        ::close(other);
        EXPECT_TRUE(answer.ends_with("\r\n\r\nfd00:2::2")) << answer;
        // Once one of the three goes, the /64 may connect again.
        ::close(held.back());
        held.pop_back();
        std::string again;
        for (int i = 0; i < 1000 && again.empty(); ++i) {
            const int fd = connect_from("fd00:1::5", "fd00:1::1", port_);
            ASSERT_GE(fd, 0);
            send_text(fd, ask);
            again = read_to_end(fd);
            ::close(fd);
        }
        EXPECT_TRUE(again.ends_with("\r\n\r\nfd00:1::5")) << again;
        for (const int fd : held) ::close(fd);
        server_->stop();
    });
    inside.join();
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
}  // namespace lark::server::testing
