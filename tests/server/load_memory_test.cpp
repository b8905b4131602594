// The server's memory under what one account or a crowd can send at it, one after the other:
// large pushes from one account, refused from their heads and then accepted ones, 32 and 96 at
// once, readers of the largest listing that never read, and a crowd of idle connections from many
// addresses. Its peak stays under the bound the README states, it
// falls back near idle after each, and a client on another address is answered throughout.
// Measured on the server as it ships: the sanitizers' allocator keeps freed blocks.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "server_test_bed.h"

namespace lark::server::testing {
namespace {

using namespace std::chrono_literals;

constexpr long peak_bound_kib = 256 * 1024;  // the bound the README states
constexpr long near_idle_kib = 40 * 1024;    // what may stay above idle after a burst

// A request the server answers at once, 400 for an unknown action, from the given address.
Call small_call(const std::string& source) {
    Call call;
    call.method = "POST";
    call.target = "/functions/v1/account";
    call.body = R"({"action":"fly"})";
    call.headers = {{"apikey", publishable_key}};
    call.source_address = source;
    return call;
}

// A client on its own address that asks the server something small, again and again, and keeps
// the longest wait and any request that got no answer.
class Prober {
public:
    explicit Prober(std::uint16_t port) : thread_([this, port] { run(port); }) {}
    ~Prober() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    std::chrono::milliseconds longest() const { return std::chrono::milliseconds(longest_ms_.load()); }
    int unanswered() const { return unanswered_; }
    int answered() const { return answered_; }

private:
    void run(std::uint16_t port) {
        const Call call = small_call("127.0.0.250");
        std::unique_lock<std::mutex> hold(mutex_);
        while (!stopping_) {
            hold.unlock();
            const auto started = std::chrono::steady_clock::now();
            const HttpReply reply = send_call(port, call);
            const auto took =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            if (reply.status == 400) ++answered_;
            else ++unanswered_;
            longest_ms_ = std::max<long>(longest_ms_, took.count());
            hold.lock();
            changed_.wait_for(hold, 50ms, [this] { return stopping_; });
        }
    }

    std::atomic<long> longest_ms_{0};
    std::atomic<int> answered_{0};
    std::atomic<int> unanswered_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::thread thread_;
};

class LoadMemoryTest : public ManyConnectionsTestBed {
protected:
    // Waits (a bounded while: memory is given back as the connections close) for the server's
    // resident memory to come back near idle; gives the last figure.
    long settled_kib(long idle) {
        long now = server_->memory_kib("VmRSS");
        for (int i = 0; i < 600 && now >= idle + near_idle_kib; ++i) {
            std::this_thread::sleep_for(100ms);
            now = server_->memory_kib("VmRSS");
        }
        return now;
    }
};

// A valid push of ip_entries rows, `bytes` long.
std::string ip_push_body(std::size_t bytes) {
    std::string body = "[";
    for (std::uint32_t n = 0; body.size() + 64 < bytes; ++n) {
        if (n > 0) body += ",";
        body += R"({"address":"10.)" + std::to_string((n >> 16) & 255) + "." + std::to_string((n >> 8) & 255) + "." +
                std::to_string(n & 255) + R"(","label":"","deleted":false})";
    }
    return body + "]";
}

// A valid push of 10,000 addresses with 700-byte labels, about 7.6 MB: what the page sends for a
// full IP list.
std::string labelled_push_body() {
    std::string body = "[";
    for (int n = 0; n < 10'000; ++n) {
        if (n > 0) body += ",";
        body += R"({"address":"10.9.)" + std::to_string(n / 256) + "." + std::to_string(n % 256) + R"(","label":")" +
                std::string(700, static_cast<char>('a' + n % 26)) + R"(","deleted":false})";
    }
    return body + "]";
}

TEST_P(LoadMemoryTest, PeakStaysUnderTheBoundAndFallsBackWhileAnotherClientIsServed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "The address sanitizer's allocator keeps freed blocks in quarantine.";
#endif
    // The largest listing the page reads: 10,000 addresses with labels that fill the account's
    // storage, about 8.7 MB.
    const Account reader = sign_up("reader");
    for (int batch = 0; batch < 20; ++batch) {
        Json rows = Json::array();
        for (int i = 0; i < 500; ++i)
            rows.push_back({{"address", "10." + std::to_string(batch) + "." + std::to_string(i / 256) + "." +
                                            std::to_string(i % 256)},
                            {"label", std::string(780, static_cast<char>('a' + batch))},
                            {"deleted", false}});
        ASSERT_EQ(push_ip_entries(reader.access_token, rows.dump()).status, 201) << batch;
    }
    const Account pusher = sign_up("pusher");
    const long idle = server_->memory_kib("VmRSS");
    Prober prober(port());

    // 32 connections from one account and one address, each a valid 16 MiB push.
    const std::string large_push = ip_push_body(16 << 20);
    std::vector<int> push_statuses(32, 0);
    {
        std::vector<std::thread> pushers;
        for (int i = 0; i < static_cast<int>(push_statuses.size()); ++i)
            pushers.emplace_back(
                [&, i] { push_statuses[i] = push_ip_entries(pusher.access_token, large_push).status; });
        for (auto& thread : pushers) thread.join();
    }
    for (const int status : push_statuses) EXPECT_EQ(status, 413);
    const long after_pushes = settled_kib(idle);

    // Valid pushes of the page's largest IP list from that account, accepted and written: 32 at
    // once from one address, then 96 at once from three (32 is the limit per address).
    Call accepted_push;
    accepted_push.method = "POST";
    accepted_push.target = "/rest/v1/ip_entries?on_conflict=user_id,address";
    accepted_push.body = labelled_push_body();
    accepted_push.headers = {{"apikey", publishable_key},
                             {"Authorization", "Bearer " + pusher.access_token},
                             {"Content-Type", "application/json"},
                             {"Prefer", upsert}};
    std::vector<long> after_accepted;
    std::vector<long> peak_with_accepted;
    for (const int count : {32, 96}) {
        std::vector<int> statuses(static_cast<std::size_t>(count), 0);
        std::vector<std::thread> pushers;
        for (int i = 0; i < count; ++i)
            pushers.emplace_back([&, i] {
                Call call = accepted_push;
                call.source_address = "127.0.0." + std::to_string(60 + i / 32);
                statuses[static_cast<std::size_t>(i)] = send_call(port(), call).status;
            });
        for (auto& thread : pushers) thread.join();
        for (const int status : statuses) EXPECT_EQ(status, 201) << count << " at once";
        peak_with_accepted.push_back(server_->memory_kib("VmHWM"));
        after_accepted.push_back(settled_kib(idle));
    }

    // 64 readers of the largest listing from two addresses, which never read their replies.
    std::vector<int> readers;
    const std::string read_request = std::string("GET ") + ip_list +
                                     " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + publishable_key +
                                     "\r\nAuthorization: Bearer " + reader.access_token + "\r\n\r\n";
    for (int i = 0; i < 64; ++i) {
        const int fd = connect_loopback(port(), i % 2 ? "127.0.0.2" : "127.0.0.3", 4096);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, read_request.data(), read_request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(read_request.size()));
        readers.push_back(fd);
    }
    // Each has its answer under way: the listing, or a refusal while the server is full.
    int listings = 0;
    for (const int fd : readers) {
        pollfd ready{fd, POLLIN, 0};
        EXPECT_EQ(::poll(&ready, 1, 120'000), 1);
        char status[13] = {};
        if (::recv(fd, status, 12, MSG_PEEK) == 12 && std::string_view(status).ends_with(" 200")) ++listings;
    }
    EXPECT_GT(listings, 0);
    const long while_reading = server_->memory_kib("VmRSS");
    for (const int fd : readers) ::close(fd);
    const long after_readers = settled_kib(idle);

    // 1,100 idle connections from 40 addresses, 28 each, under the per-address limit.
    std::vector<int> crowd;
    for (int address = 10; address < 50; ++address)
        for (int i = 0; i < 28; ++i) {
            const int fd = connect_loopback(port(), "127.0.0." + std::to_string(address));
            if (fd < 0) continue;
            ::send(fd, "G", 1, MSG_NOSIGNAL);
            crowd.push_back(fd);
        }
    EXPECT_EQ(crowd.size(), 1120u);
    // Answered while the crowd is there: the probe above, and one more call now.
    EXPECT_EQ(send_call(port(), small_call("127.0.0.251")).status, 400);
    const long with_crowd = server_->memory_kib("VmRSS");
    for (const int fd : crowd) ::close(fd);
    const long after_crowd = settled_kib(idle);

    const long peak = server_->memory_kib("VmHWM");
    RecordProperty("idle_kib", static_cast<int>(idle));
    RecordProperty("peak_kib", static_cast<int>(peak));
    RecordProperty("peak_with_32_accepted_kib", static_cast<int>(peak_with_accepted[0]));
    RecordProperty("peak_with_96_accepted_kib", static_cast<int>(peak_with_accepted[1]));
    RecordProperty("while_reading_kib", static_cast<int>(while_reading));
    RecordProperty("with_crowd_kib", static_cast<int>(with_crowd));
    RecordProperty("probe_longest_ms", static_cast<int>(prober.longest().count()));
    const std::string figures =
        "idle " + std::to_string(idle) + " KiB, peak " + std::to_string(peak) + " KiB, after pushes " +
        std::to_string(after_pushes) + ", peak with 32 accepted pushes " + std::to_string(peak_with_accepted[0]) +
        ", after them " + std::to_string(after_accepted[0]) + ", peak with 96 " +
        std::to_string(peak_with_accepted[1]) + ", after them " + std::to_string(after_accepted[1]) +
        ", while reading " + std::to_string(while_reading) + ", after readers " + std::to_string(after_readers) +
        ", with the crowd " + std::to_string(with_crowd) + ", after it " + std::to_string(after_crowd) +
        "; probe longest " + std::to_string(prober.longest().count()) + " ms";
    std::cout << figures << std::endl;
    EXPECT_LT(peak, peak_bound_kib) << figures;
    EXPECT_LT(after_pushes, idle + near_idle_kib) << figures;
    for (const long after : after_accepted) EXPECT_LT(after, idle + near_idle_kib) << figures;
    EXPECT_LT(after_readers, idle + near_idle_kib) << figures;
    EXPECT_LT(after_crowd, idle + near_idle_kib) << figures;
    // A guard against a lock-out, not a speed target: every probe was answered, none waited
    // anywhere near a timeout.
    EXPECT_GT(prober.answered(), 0);
    EXPECT_EQ(prober.unanswered(), 0) << figures;
    EXPECT_LT(prober.longest(), 3s) << figures;
}

INSTANTIATE_TEST_SUITE_P(Engines, LoadMemoryTest, every_engine(), engine_name);

}  // namespace
}  // namespace lark::server::testing
