// One account sending writes far larger than the page ever sends: each is refused from its head
// or while its body is read, before it is parsed or written, so the server's memory stays flat.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "server_test_bed.h"

namespace lark::server::testing {
namespace {

// A valid IP list push of about `bytes` bytes, its rows as the page writes them.
std::string ip_push(std::size_t bytes) {
    std::string body = "[";
    for (std::size_t n = 0; body.size() < bytes; ++n) {
        if (n > 0) body += ',';
        body += R"({"address":"10.)" + std::to_string((n >> 16) & 255) + "." + std::to_string((n >> 8) & 255) + "." +
                std::to_string(n & 255) + R"(","label":"x","deleted":false})";
    }
    body += ']';
    return body;
}

class PushLimitTest : public StartedServerTestBed {
protected:
    std::vector<std::string> server_arguments() override { return limits({"connections-per-address=100"}); }
    void arrange() override { alice_ = sign_up("alice"); }
    // Sends the body on `connections` connections at once; gives the statuses (0 for none). The
    // server may answer before a body is through; the sending stops there.
    std::vector<int> push_at_once(const std::string& body, int connections) {
        std::vector<int> statuses(static_cast<std::size_t>(connections), 0);
        std::vector<std::thread> senders;
        for (int i = 0; i < connections; ++i)
            senders.emplace_back(
                [&, i] { statuses[static_cast<std::size_t>(i)] = push_ip_entries(alice_.access_token, body).status; });
        for (auto& sender : senders) sender.join();
        return statuses;
    }
    Account alice_;
};

TEST_P(PushLimitTest, PushesLargerThanThePageSendsAreRefusedWithoutFillingTheMemory) {
    // 16 MiB (about 300,000 rows): past the largest write the page sends, refused from the head.
    const std::string huge = ip_push(16 << 20);
    for (const int status : push_at_once(huge, 32)) EXPECT_EQ(status, 413);
    // Under that size but with far more rows than one write may hold: refused while it is read.
    const std::string many_rows = ip_push(9 << 20);
    for (const int status : push_at_once(many_rows, 32)) EXPECT_EQ(status, 413);
    const auto refused = push_ip_entries(alice_.access_token, many_rows);
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(refused.json()["message"], "Send at most 10000 rows at once.");
    EXPECT_EQ(request("GET", ip_list, alice_.access_token).body, "[]");
    const long peak = server_->memory_kib("VmHWM");
    RecordProperty("peak_kib", static_cast<int>(peak));
    std::printf("peak resident memory after 64 large pushes: %ld MiB\n", peak / 1024);
    EXPECT_LT(peak, 256 * 1024);
    // The page's own largest write still goes through.
    const std::string page_sized = ip_push(400 * 1024);
    EXPECT_EQ(request("POST", "/rest/v1/ip_entries?on_conflict=user_id,address", alice_.access_token, page_sized,
                      {{"Prefer", upsert}})
                  .status,
              201);
}

// Sends a whole request on `fd` (from a thread of its own, as it may fill the socket's buffers) and
// reads the answer until the server closes; gives the status line, or "" when none came.
std::string whole_request_answer(int fd, const std::string& request) {
    std::thread sender([&] {
        for (std::size_t sent = 0; sent < request.size();) {
            const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
    });
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    sender.join();
    ::close(fd);
    return answer.substr(0, answer.find("\r\n"));
}

TEST_P(PushLimitTest, ClientsThatSentInTimeAreNotClosedForTheTimeTheServerItselfDidNotRun) {
    // A head must be whole within a second, a body move at 100 kB a second past that.
    server_->stop();
    server_ = start_server(limits({"head-seconds=1", "min-bytes-per-second=100000"}));
    alice_ = sign_in("alice");
    const std::string body = ip_push(400 * 1024);
    const std::string request =
        "POST /rest/v1/ip_entries?on_conflict=user_id,address HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Connection: close\r\napikey: " +
        std::string(publishable_key) + "\r\nAuthorization: Bearer " + alice_.access_token + "\r\nPrefer: " + upsert +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // One client has sent the start of its head, another its head and the start of its body;
    // the server takes them in and reads what came.
    const int in_head = connect_loopback(port());
    const int in_body = connect_loopback(port());
    ASSERT_GE(in_head, 0);
    ASSERT_GE(in_body, 0);
    const std::size_t head_part = 20, body_part = request.size() - body.size() + 1000;
    ASSERT_EQ(::send(in_head, request.data(), head_part, MSG_NOSIGNAL), static_cast<ssize_t>(head_part));
    ASSERT_EQ(::send(in_body, request.data(), body_part, MSG_NOSIGNAL), static_cast<ssize_t>(body_part));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The server does not run for three seconds, past the head's deadline and far past what the
    // least rate allows, while both clients send the rest at once.
    server_->suspend();
    std::string head_answer, body_answer;
    std::thread head_client([&] { head_answer = whole_request_answer(in_head, request.substr(head_part)); });
    std::thread body_client([&] { body_answer = whole_request_answer(in_body, request.substr(body_part)); });
    std::this_thread::sleep_for(std::chrono::seconds(3));
    server_->resume();
    head_client.join();
    body_client.join();
    // Neither client was slow: both are answered (the second write of the same rows changes none).
    EXPECT_EQ(head_answer.substr(0, 12), "HTTP/1.1 201");
    EXPECT_EQ(body_answer.substr(0, 12), "HTTP/1.1 201");
    // The deadline and the least rate still close a client that is slow itself.
    const int trickle = connect_loopback(port());
    ASSERT_GE(trickle, 0);
    bool closed = false;
    for (std::size_t i = 0; i < 60 && !closed; ++i) {
        closed = ::send(trickle, request.data() + i, 1, MSG_NOSIGNAL) != 1;
        pollfd ready{trickle, POLLIN, 0};
        char byte = 0;
        if (!closed && ::poll(&ready, 1, 100) > 0) closed = ::recv(trickle, &byte, 1, MSG_DONTWAIT) <= 0;
    }
    ::close(trickle);
    EXPECT_TRUE(closed);
}

TEST_P(PushLimitTest, AClientThatSendsItsWholeBodyBeforeReadingStillReadsTheRefusalFromTheHead) {
    // Past the route's largest write, within the largest body the server takes: the route refuses
    // it from the head, before any database work (so both databases answer alike). The client
    // goes on sending its body, slowly, and reads only after 1 MiB more: the server reads and
    // drops what comes after its answer instead of resetting the connection under it.
    const int fd = connect_loopback(port());
    ASSERT_GE(fd, 0);
    const std::string head =
        "POST /rest/v1/ip_entries?on_conflict=user_id,address HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " +
        std::string(publishable_key) + "\r\nAuthorization: Bearer " + alice_.access_token + "\r\nPrefer: " + upsert +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(12 << 20) + "\r\n\r\n";
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    const std::string piece(16 * 1024, 'x');
    std::size_t sent = 0;
    while (sent < (1u << 20)) {
        const ssize_t n = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(sent, 1u << 20) << "the server cut the client off after " << sent << " body bytes";
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n{\"message\":\"The request is too large.\"}")) << answer;
}

TEST_P(PushLimitTest, AWriteWhoseTextsAlonePassTheStorageIsRefusedWhileItIsRead) {
    server_->stop();
    server_ = start_server(limits({"account-bytes=100000"}));
    alice_ = sign_in("alice");
    Json rows = Json::array();
    for (int i = 0; i < 60; ++i)
        rows.push_back({{"address", "192.0.2." + std::to_string(i)}, {"label", std::string(2000, 'l')}});
    const auto refused = push_ip_entries(alice_.access_token, rows.dump());
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(refused.json()["message"],
              "This account has reached its storage limit. Delete some rows, then try again.");
    EXPECT_EQ(request("GET", ip_list, alice_.access_token).body, "[]");
}

INSTANTIATE_TEST_SUITE_P(Engines, PushLimitTest, every_engine(), engine_name);

}  // namespace
}  // namespace lark::server::testing
