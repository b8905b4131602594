// larkspan-sync-load PORT [CLIENTS] [SECONDS] [PUBLISHABLE-KEY]
//
// Load test of one running larkspan-sync-server on 127.0.0.1:PORT. Each client signs up an
// account of its own, then, on one kept connection, repeats what an automatic sync run of a
// typical account sends: the three reads (IP Storage rows, filter row, tunnel rows) and a push of
// 20 changed IP Storage entries. Prints requests per second and the latency percentiles.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "sync_client.h"

namespace {

using lark::bench::request_text;
using Clock = std::chrono::steady_clock;

// User and system CPU time of this process so far.
double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Totals {
    std::mutex mutex;
    std::vector<double> latencies_ms;
    std::atomic<long> failures{0};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: larkspan-sync-load PORT [CLIENTS] [SECONDS] [PUBLISHABLE-KEY]\n");
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const int clients = argc > 2 ? std::atoi(argv[2]) : 50;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 10;
    const std::string key = argc > 4 ? argv[4] : lark::bench::development_key;
    const std::string run_id = std::to_string(::getpid());

    Totals totals;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false}, stop{false};
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client) {
        threads.emplace_back([&, client] {
            lark::bench::SyncConnection connection(port);
            if (!connection.ok()) {
                ++totals.failures;
                ++ready;
                return;
            }
            const lark::Json signup = {{"action", "signup"},
                                       {"username", "load" + run_id.substr(0, 8) + "x" + std::to_string(client)},
                                       {"email", "load@example.org"},
                                       {"password", "load test password"}};
            // 500 sign-ups at once fill the server's password queue: a sign-up told to come back
            // (503 with Retry-After) does so, as a client should, before the measuring starts.
            auto signed_up = connection.send(request_text("POST", "/functions/v1/account", key, key, signup.dump()));
            for (int tries = 0; signed_up && signed_up->first == 503 && tries < 600; ++tries) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100 + client % 100));
                signed_up = connection.send(request_text("POST", "/functions/v1/account", key, key, signup.dump()));
            }
            std::string token;
            if (signed_up && signed_up->first == 200) {
                auto body = lark::parse_json_strict(signed_up->second);
                if (body && body->contains("access_token")) token = (*body)["access_token"];
            }
            ++ready;
            if (token.empty()) {
                ++totals.failures;
                return;
            }
            // Asleep, not spinning: 500 spinning clients would take the CPU from the sign-ups.
            go.wait(false);
            std::vector<double> mine;
            int round = 0;
            while (!stop) {
                lark::Json push = lark::Json::array();
                for (int i = 0; i < 20; ++i)
                    push.push_back({{"address", "10." + std::to_string(client % 250) + "." +
                                                    std::to_string(round % 250) + "." + std::to_string(i)},
                                    {"label", "entry " + std::to_string(round)},
                                    {"deleted", false}});
                const std::string requests[] = {
                    request_text("GET", "/rest/v1/ip_entries?select=address,label,updated_at,deleted&limit=10000", key,
                                 token, ""),
                    request_text(
                        "GET",
                        "/rest/v1/"
                        "sync_items?kind=eq.filters&select=name,fingerprint,body,updated_at,deleted&limit=1000",
                        key, token, ""),
                    request_text(
                        "GET",
                        "/rest/v1/sync_items?kind=eq.tunnel&select=name,fingerprint,body,updated_at,deleted&limit=1000",
                        key, token, ""),
                    request_text("POST", "/rest/v1/ip_entries?on_conflict=user_id,address", key, token, push.dump(),
                                 "resolution=merge-duplicates,return=minimal"),
                };
                for (const auto& request : requests) {
                    const auto started = Clock::now();
                    const auto reply = connection.send(request);
                    const double took = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
                    if (!reply || reply->first >= 300) ++totals.failures;
                    else mine.push_back(took);
                    if (!reply) return;
                }
                ++round;
            }
            std::lock_guard<std::mutex> hold(totals.mutex);
            totals.latencies_ms.insert(totals.latencies_ms.end(), mine.begin(), mine.end());
        });
    }
    while (ready < clients) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto started = Clock::now();
    const double cpu_started = cpu_seconds();
    // On standard error, for a profiler to attach to the measured phase only.
    std::fprintf(stderr, "measuring for %d s\n", seconds);
    go = true;
    go.notify_all();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto& thread : threads) thread.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    // Whether the load generator itself could be the limit: the cores it used while measuring.
    const double cores_used = (cpu_seconds() - cpu_started) / elapsed;

    auto& latencies = totals.latencies_ms;
    std::sort(latencies.begin(), latencies.end());
    const auto percentile = [&](double p) {
        if (latencies.empty()) return 0.0;
        return latencies[std::min(latencies.size() - 1,
                                  static_cast<std::size_t>(p * static_cast<double>(latencies.size())))];
    };
    std::printf(
        "clients %d, %.1f s: %zu requests, %.0f requests/s, latency p50 %.2f ms, p99 %.2f ms, max %.2f ms, failures "
        "%ld, load generator %.2f cores\n",
        clients, elapsed, latencies.size(), static_cast<double>(latencies.size()) / elapsed, percentile(0.50),
        percentile(0.99), latencies.empty() ? 0.0 : latencies.back(), totals.failures.load(), cores_used);
    return totals.failures.load() == 0 ? 0 : 1;
}
