// larkspan-sync-crowd PORT NAME [PUBLISHABLE-KEY]
//
// Fairness of one running larkspan-sync-server on 127.0.0.1:PORT, started with its shipped limits
// and no attempts counted yet: 128 connections from four loopback addresses (127.0.2.1-4), each
// looping twelve rounds of renames of one of four accounts and wrong sign-ins as another user,
// while that other user reads their IP Storage rows on a connection of their own (127.0.3.1), one
// read after another, until the crowd is done (and at least 200 reads). Prints the reads' p50
// and p99 against the target (p99 under 50 ms) with the one-minute load average before and
// after, and what the crowd got through. NAME says which server it was (the database) in the lines.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "sync_client.h"

namespace {

using lark::bench::request_text;
using lark::bench::SyncConnection;
using Clock = std::chrono::steady_clock;

constexpr int crowd_connections = 128;
constexpr int crowd_addresses = 4;
constexpr int crowd_rounds = 12;
constexpr int least_reads = 200;
constexpr double target_p99_ms = 50;
constexpr const char* reader_address = "127.0.3.1";
constexpr const char* ip_list = "/rest/v1/ip_entries?select=address,label,updated_at,deleted&limit=10000";

std::string one_minute_load() {
    std::ifstream file("/proc/loadavg");
    std::string load;
    file >> load;
    return load.empty() ? "-" : load;
}

struct Account {
    std::string access_token;
    std::string username;
};

// Signs an account up from the reader's address, coming back when the password queue is full.
Account sign_up(std::uint16_t port, const std::string& key, const std::string& username) {
    const lark::Json body = {{"action", "signup"},
                             {"username", username},
                             {"email", username + "@example.org"},
                             {"password", "crowd test password"}};
    for (int tries = 0; tries < 100; ++tries) {
        SyncConnection connection(port, reader_address);
        const auto reply = connection.send(request_text("POST", "/functions/v1/account", key, key, body.dump()));
        if (reply && reply->first == 200) {
            const auto parsed = lark::parse_json_strict(reply->second);
            if (parsed && parsed->contains("access_token")) return {(*parsed)["access_token"], username};
        }
        if (!reply || reply->first != 503) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: larkspan-sync-crowd PORT NAME [PUBLISHABLE-KEY]\n");
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const std::string name = argv[2];
    const std::string key = argc > 3 ? argv[3] : lark::bench::development_key;
    // Usernames are 3 to 24 characters.
    const std::string run_id = std::to_string(::getpid() % 100000);

    std::vector<Account> crowd;
    for (int i = 0; i < crowd_addresses; ++i)
        crowd.push_back(sign_up(port, key, "crowd" + run_id + "x" + std::to_string(i)));
    const Account reader = sign_up(port, key, "reader" + run_id);
    if (reader.access_token.empty() ||
        std::any_of(crowd.begin(), crowd.end(), [](const Account& a) { return a.access_token.empty(); })) {
        std::fprintf(stderr, "larkspan-sync-crowd: the accounts could not be signed up\n");
        return 1;
    }

    const std::string load_before = one_minute_load();
    // Renames done, wrong passwords checked, attempts turned away (429, or 503 from a full
    // queue), and anything else (a connection closed or refused by the per-address limit).
    std::atomic<int> renamed{0}, checked{0}, turned_away{0}, other{0}, connected{0};
    std::atomic<bool> go{false}, crowd_done{false};
    std::vector<std::thread> attackers;
    for (int c = 0; c < crowd_connections; ++c)
        attackers.emplace_back([&, c] {
            const std::string source = "127.0.2." + std::to_string(c % crowd_addresses + 1);
            const Account& mine = crowd[static_cast<std::size_t>(c % crowd_addresses)];
            auto connection = std::make_unique<SyncConnection>(port, source);
            ++connected;
            go.wait(false);
            for (int round = 0; round < crowd_rounds; ++round) {
                const bool renaming = round % 2 == 0;
                const lark::Json body = renaming ? lark::Json{{"action", "rename"},
                                                              {"username", "crowd_" + run_id + "_" + std::to_string(c)}}
                                                 : lark::Json{{"action", "login"},
                                                              {"username", reader.username},
                                                              {"password", "wrong horse " + std::to_string(round)}};
                if (!connection->ok()) connection = std::make_unique<SyncConnection>(port, source);
                const auto reply = connection->send(request_text("POST", "/functions/v1/account", key, key, body.dump(),
                                                                 "", renaming ? mine.access_token : ""));
                const int status = reply ? reply->first : 0;
                if (status == (renaming ? 200 : 400)) ++(renaming ? renamed : checked);
                else if (status == 429 || status == 503) ++turned_away;
                else ++other;
                if (!reply) connection = std::make_unique<SyncConnection>(port, source);
            }
        });
    std::thread watcher([&] {
        for (auto& attacker : attackers) attacker.join();
        crowd_done = true;
    });
    while (connected < crowd_connections) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    SyncConnection reads(port, reader_address);
    const std::string read = request_text("GET", ip_list, key, reader.access_token, "");
    std::vector<double> waits;
    int failed_reads = 0;
    const auto started = Clock::now();
    go = true;
    go.notify_all();
    while (!crowd_done || static_cast<int>(waits.size()) < least_reads) {
        const auto sent = Clock::now();
        const auto reply = reads.send(read);
        waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        if (!reply || reply->first != 200) ++failed_reads;
        if (!reply) break;
    }
    const double crowd_seconds = std::chrono::duration<double>(Clock::now() - started).count();
    watcher.join();
    const std::string load_after = one_minute_load();
    const std::string load = load_before == load_after ? load_before : load_before + "-" + load_after;

    // The first reads, sent as the crowd starts, meet its burst: most of its later life is spent
    // waiting for answers held back, and reads then would only water the figure down.
    std::vector<double> first(waits.begin(), waits.begin() + std::min<std::ptrdiff_t>(least_reads, std::ssize(waits)));
    std::sort(first.begin(), first.end());
    const double p99 = percentile(first, 0.99);
    std::printf(
        "sync server on %s, another account's first %zu reads under a crowd of 128 connections from 4 addresses "
        "renaming and guessing | ours p50 %.1f ms, p99 %.1f ms (slowest of all %zu reads while it lasted %.1f ms, "
        "%d failed) | target p99 < %.0f ms | within target: %s | load %s\n",
        name.c_str(), first.size(), percentile(first, 0.5), p99, waits.size(),
        waits.empty() ? 0.0 : *std::max_element(waits.begin(), waits.end()), failed_reads, target_p99_ms,
        p99 < target_p99_ms && failed_reads == 0 ? "yes" : "no", load.c_str());
    std::printf(
        "sync server on %s, what the crowd got through (no peer): %d renamed, %d wrong passwords checked, %d turned "
        "away, %d other, in %.1f s | load %s\n",
        name.c_str(), renamed.load(), checked.load(), turned_away.load(), other.load(), crowd_seconds, load.c_str());
    return failed_reads == 0 ? 0 : 1;
}
