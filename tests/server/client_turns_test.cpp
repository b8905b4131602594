// The slow lane shared between clients: one client (an address, an IPv6 /64) holds at most its
// share of the places and is refused at once past it, and the lane takes its clients in turn, so
// a crowd from a few addresses neither fills the lane nor queues everyone else behind it.
#include "server/client_turns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "server/client_key.h"
#include "server/http_server.h"
#include "server_process.h"

namespace lark::server::testing {
namespace {

TEST(ClientKey, AnIPv6ClientIsItsSlash64AndAnIPv4ClientItsAddress) {
    EXPECT_EQ(client_key("fd00:77::10"), "fd00:77::/64");
    EXPECT_EQ(client_key("fd00:77::11"), client_key("fd00:77:0:0:ffff::1"));
    EXPECT_NE(client_key("fd00:77::10"), client_key("fd00:77:0:1::10"));
    EXPECT_EQ(client_key("192.0.2.7"), "192.0.2.7");
    EXPECT_EQ(client_key("::ffff:192.0.2.7"), "192.0.2.7");
    EXPECT_EQ(client_key("not an address"), "not an address");
}

TEST(ClientTurns, AClientHoldsItsShareOfAHalfFullQueueAndTheClientsTakeTurns) {
    // While fewer than half the places are taken, one client may take more than its share.
    ClientTurns<std::string> alone(8, 1);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(alone.enter("office")) << i;
    EXPECT_FALSE(alone.enter("office"));
    EXPECT_TRUE(alone.enter("home"));

    ClientTurns<std::string> turns(5, 3);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(turns.enter("crowd"));
    EXPECT_FALSE(turns.enter("crowd"));
    ASSERT_TRUE(turns.enter("alice"));
    ASSERT_TRUE(turns.enter("bob"));
    // Every place is taken now, whoever asks.
    EXPECT_FALSE(turns.enter("carol"));
    for (const char* item : {"crowd 1", "crowd 2", "crowd 3"}) turns.push("crowd", item);
    turns.push("alice", "alice 1");
    turns.push("bob", "bob 1");
    std::vector<std::string> order;
    while (const auto next = turns.pop()) order.push_back(*next);
    EXPECT_EQ(order, (std::vector<std::string>{"crowd 1", "alice 1", "bob 1", "crowd 2", "crowd 3"}));
    EXPECT_TRUE(turns.empty());
    // Places come back as their items are served.
    turns.leave("crowd");
    EXPECT_TRUE(turns.enter("crowd"));
    EXPECT_FALSE(turns.enter("crowd"));
    turns.leave("alice");
    EXPECT_TRUE(turns.enter("carol"));
}

// A server whose slow lane has one worker and holds two requests, and of a client one once half
// of them are taken; the lane's requests wait for the test's word before they answer.
class ClientShareTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<HttpServer>(
            [](const HttpRequest&) -> std::expected<BodyAllowance, HttpResponse> { return BodyAllowance{}; },
            [this](const HttpRequest& request) {
                std::unique_lock<std::mutex> hold(mutex_);
                ++entered_;
                changed_.notify_all();
                changed_.wait(hold, [this] { return released_; });
                HttpResponse reply;
                reply.content_type = "text/plain";
                reply.body = request.peer;
                return reply;
            },
            HttpServerLimits{});
        SlowLane lane;
        lane.takes = [](const HttpRequest& request) { return request.path == "/slow"; };
        lane.workers = 1;
        lane.admitted = 2;
        lane.per_client = 1;
        lane.full = [](const HttpRequest&) {
            HttpResponse busy;
            busy.status = 503;
            busy.headers.emplace_back("Retry-After", "1");
            return busy;
        };
        server_->give_slow_lane(std::move(lane));
        const auto port = server_->start("127.0.0.1", 0);
        ASSERT_TRUE(port) << port.error();
        port_ = *port;
    }
    void TearDown() override {
        release();
        if (server_) server_->stop();
    }
    void release() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    HttpReply slow_from(const std::string& source) {
        Call call;
        call.target = "/slow";
        call.source_address = source;
        return send_call(port_, call);
    }

    std::unique_ptr<HttpServer> server_;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool released_ = false;
};

TEST_F(ClientShareTest, AClientPastItsShareIsRefusedAtOnceAndAnotherStillGetsAPlace) {
    // One request of 127.0.0.2 runs (and holds the lane's one worker) until released.
    HttpReply first;
    std::thread running([&] { first = slow_from("127.0.0.2"); });
    {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [this] { return entered_ == 1; });
    }
    // Should the second request wait in the lane instead of being refused, the running one is
    // released after a while, so that the test fails instead of waiting for ever.
    std::thread safety([this] {
        std::unique_lock<std::mutex> hold(mutex_);
        if (!changed_.wait_for(hold, std::chrono::seconds(60), [this] { return released_; })) {
            hold.unlock();
            release();
        }
    });
    const HttpReply refused = slow_from("127.0.0.2");
    bool released_before = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        released_before = released_;
    }
    EXPECT_FALSE(released_before) << "the second request of one client waited in the lane";
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.headers.count("retry-after"), 1U);
    // Another client is taken and served in its turn.
    HttpReply other;
    std::thread waiting([&] { other = slow_from("127.0.0.3"); });
    release();
    running.join();
    waiting.join();
    safety.join();
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(other.body, "127.0.0.3");
}

}  // namespace
}  // namespace lark::server::testing
