// The limits on password work and guessing, as an ordinary account or a crowd would test them:
// guesses that cannot lock the owner out, renames counted like sign-ins, a full password queue
// answered at once, other users served meanwhile, and the smaller leaks (reset requests per
// client, names in the log, expired rows, listings cut without a sign).
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "server_test_bed.h"
#include "support/run_program.h"

namespace lark::server::testing {
namespace {

class AccountLimitTest : public StartedServerTestBed {
protected:
    std::vector<std::string> server_arguments() override { return limits({"sign-in-delay-ms=1"}); }
    // The account function called from one loopback address.
    HttpReply call_from(const std::string& source, const Json& body, const std::string& user_token = "") {
        Call call;
        call.method = "POST";
        call.target = "/functions/v1/account";
        call.body = body.dump();
        call.headers = {{"apikey", publishable_key}, {"Content-Type", "application/json"}};
        if (!user_token.empty()) call.headers.emplace_back("x-user-token", user_token);
        call.source_address = source;
        return send_call(port(), call);
    }
    HttpReply log_in_from(const std::string& source, const std::string& username, const std::string& password) {
        return call_from(source, {{"action", "login"}, {"username", username}, {"password", password}});
    }
    HttpReply rename_from(const std::string& source, const Account& who, const std::string& username) {
        return call_from(source, {{"action", "rename"}, {"username", username}}, who.access_token);
    }
};

TEST_P(AccountLimitTest, GuessesFromElsewhereDoNotLockTheOwnerOutWhereTheySignedInBefore) {
    sign_up("alice");
    ASSERT_EQ(log_in_from("127.0.0.1", "alice", "correct horse").status, 200);
    // Ten wrong passwords from another address lock the account for strangers...
    for (int i = 0; i < 10; ++i) EXPECT_EQ(log_in_from("127.0.0.3", "alice", "guess").status, 400) << i;
    const HttpReply stranger = log_in_from("127.0.0.3", "alice", "correct horse");
    EXPECT_EQ(stranger.status, 429);
    EXPECT_EQ(stranger.json()["error"], "Too many sign-in attempts. Wait 15 minutes, then try again.");
    EXPECT_EQ(stranger.headers.count("retry-after"), 1u);
    EXPECT_EQ(log_in_from("127.0.0.4", "alice", "correct horse").status, 429);
    // ...but the computer that signed in before keeps its way in.
    EXPECT_EQ(log_in_from("127.0.0.1", "alice", "correct horse").status, 200);
    // Guesses from that computer are limited there too.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(log_in_from("127.0.0.1", "alice", "guess").status, 400) << i;
    EXPECT_EQ(log_in_from("127.0.0.1", "alice", "correct horse").status, 429);
}

TEST_P(AccountLimitTest, GuessesAtANameWithoutAnAccountDoNotLockItOnceItIsTaken) {
    for (int i = 0; i < 12; ++i) {
        const HttpReply reply = log_in_from("127.0.0.3", "carol", "guess");
        EXPECT_TRUE(reply.status == 400 || reply.status == 429) << reply.status;
    }
    sign_up("carol");
    EXPECT_EQ(log_in_from("127.0.0.4", "carol", "correct horse").status, 200);
}

TEST_P(AccountLimitTest, AResetRequestClearsTheGuessesThatLockedTheAccount) {
    sign_up("alice");
    for (int i = 0; i < 10; ++i) EXPECT_EQ(log_in_from("127.0.0.3", "alice", "guess").status, 400) << i;
    ASSERT_EQ(log_in_from("127.0.0.4", "alice", "correct horse").status, 429);
    ASSERT_EQ(ask_reset("alice@example.org").status, 200);
    const std::string link = link_in(outbox_mails().back());
    ASSERT_EQ(reset_password(link.substr(link.find("#token=") + 7), "new horse battery").status, 200);
    EXPECT_EQ(log_in_from("127.0.0.4", "alice", "new horse battery").status, 200);
}

TEST_P(AccountLimitTest, RenamesAreCountedPerAccount) {
    const Account alice = sign_up("alice");
    // From different addresses, so that only the account's count applies.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(rename_from("127.0.1." + std::to_string(i + 1), alice, "alice" + std::to_string(i)).status, 200) << i;
    const HttpReply refused = rename_from("127.0.1.20", alice, "alice_next");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.json()["error"], "Too many renames. Wait 15 minutes, then try again.");
    EXPECT_EQ(refused.headers.count("retry-after"), 1u);
    // Another account is not held by alice's renames.
    const Account bob = sign_up("bob");
    EXPECT_EQ(rename_from("127.0.1.21", bob, "bobby").status, 200);
}

// On SQLite one writer at a time holds the database: guesses are counted apart from it, so a
// long write (a large push, another process) neither holds the counting up nor fails it.
TEST_P(AccountLimitTest, GuessesAreCountedWhileAnotherWriterHoldsTheDatabase) {
    if (GetParam() == TestEngine::postgres) GTEST_SKIP() << "PostgreSQL's writers hold rows, not the database.";
    sign_up("alice");
    auto writer = open_database();
    ASSERT_TRUE(writer->begin());
    for (int i = 0; i < 2; ++i) EXPECT_EQ(log_in_from("127.0.0.3", "alice", "guess").status, 400) << i;
    writer->rollback();
    // Those guesses were counted: eight more lock the account for strangers.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(log_in_from("127.0.0.3", "alice", "guess").status, 400) << i;
    EXPECT_EQ(log_in_from("127.0.0.3", "alice", "correct horse").status, 429);
}

// Whether the server has taken every byte sent on these client sockets (on loopback the
// server's ends show in /proc/net/tcp with what waits unread in each).
bool server_read_all(std::uint16_t server_port, const std::vector<int>& clients) {
    std::set<unsigned> client_ports;
    for (const int fd : clients) {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            client_ports.insert(ntohs(address.sin_port));
    }
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    std::size_t read_all = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        const unsigned local_port = std::stoul(local.substr(local.find(':') + 1), nullptr, 16);
        const unsigned remote_port = std::stoul(remote.substr(remote.find(':') + 1), nullptr, 16);
        if (local_port != server_port || !client_ports.contains(remote_port)) continue;
        if (std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16) == 0) ++read_all;
    }
    return read_all == client_ports.size();
}

bool answered(int fd) {
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
}

std::string reply_on(int fd) {
    std::string reply;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(got));
    return reply;
}

class SignInLaneTest : public AccountLimitTest {
protected:
    std::vector<std::string> server_arguments() override {
        return limits({"sign-ins-per-address=1000", "sign-in-failures-per-account=1000", "connections-per-address=200",
                       "sign-in-delay-ms=1"});
    }
};

// Sign-ins wait on the attempts' writer, here held up by another writer; more of them than the
// server has request workers (at most 32) wait while another account's read is answered, and are
// answered themselves once the attempts can be written.
TEST_P(SignInLaneTest, SignInsWaitingOnTheAttemptsLeaveTheRequestWorkersToOtherUsers) {
    sign_up("alice");
    const Account bob = sign_up("bob");
    auto writer = open_database();
    ASSERT_TRUE(writer->begin());
    // SQLite has one writer at a time; on PostgreSQL the attempts table is locked against writes.
    if (GetParam() == TestEngine::postgres) {
        ASSERT_TRUE(writer->run("LOCK TABLE attempts IN EXCLUSIVE MODE", {}));
    }
    constexpr int waiting = 34;
    const std::string body = Json{{"action", "login"}, {"username", "alice"}, {"password", "wrong horse"}}.dump();
    const std::string sign_in = std::string("POST /functions/v1/account HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: ") +
                                publishable_key +
                                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body;
    std::vector<int> clients;
    for (int i = 0; i < waiting; ++i) {
        const int fd = connect_loopback(port(), "127.0.0.4");
        ASSERT_GE(fd, 0);
        clients.push_back(fd);
        ASSERT_EQ(::write(fd, sign_in.data(), sign_in.size()), static_cast<ssize_t>(sign_in.size()));
    }
    while (!server_read_all(port(), clients)) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // Bob's read, on a connection of its own: it must be answered while every sign-in still
    // waits. On PostgreSQL nothing would ever free a worker held by a sign-in, hence the
    // deadline; on SQLite a stuck writer gives up after 15 seconds, so a read stuck behind the
    // sign-ins would come after their answers.
    const std::string read = std::string("GET ") + ip_list +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + publishable_key +
                             "\r\nAuthorization: Bearer " + bob.access_token + "\r\nConnection: close\r\n\r\n";
    const int reader = connect_loopback(port(), "127.0.0.5");
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::write(reader, read.data(), read.size()), static_cast<ssize_t>(read.size()));
    pollfd read_answered{reader, POLLIN, 0};
    ASSERT_EQ(::poll(&read_answered, 1, 60'000), 1) << "the read was not answered while the sign-ins waited";
    const auto answered_first = std::count_if(clients.begin(), clients.end(), answered);
    EXPECT_EQ(answered_first, 0);
    const std::string read_reply = reply_on(reader);
    ::close(reader);
    EXPECT_TRUE(read_reply.starts_with("HTTP/1.1 200 ")) << read_reply.substr(0, read_reply.find('\r'));
    writer->rollback();
    for (const int fd : clients) {
        const std::string reply = reply_on(fd);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 400 ")) << reply.substr(0, reply.find('\r'));
        ::close(fd);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, SignInLaneTest, every_engine(), engine_name);

// The CPU time of the server's threads that run below the default priority, in clock ticks.
long niced_thread_ticks(pid_t pid) {
    long ticks = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream file(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The fields after the command's name, which ends with the last ')': state is field 3,
        // utime 14, stime 15 and nice 19.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
        if (values.size() > 16 && std::stol(values[16]) > 0) ticks += std::stol(values[11]) + std::stol(values[12]);
    }
    return ticks;
}

// Hashes run below the request workers' priority: on a busy machine a crowd's hashes leave the
// cores to other users' requests first.
// Sign-ins and reset requests are counted per client as connections are: an IPv6 client by its
// /64, whichever of its addresses it calls from. The server runs in a network namespace of the
// test's own (made by one thread, and gone with it), with addresses of two /64s on its loopback.
class ClientAddressTest : public ServerTestBed {};

TEST_P(ClientAddressTest, AnIPv6ClientIsCountedByItsSlash64) {
    std::string skipped;
    std::thread inside([&] {
        const std::string failed =
            enter_own_network_with_ipv6({"fd00:77::10", "fd00:77::11", "fd00:77::12", "fd00:77::13", "fd00:77::14",
                                         "fd00:78::10", "fd00:79::1", "fd00:79::2", "fd00:79::3"});
        if (failed == "no network namespace for this user") {
            skipped = failed;
            return;
        }
        ASSERT_EQ(failed, "");
        auto arguments = limits({"sign-ins-per-address=4", "reset-requests-per-client=2",
                                 "sign-in-failures-per-account=2", "sign-in-delay-ms=1"});
        arguments.insert(arguments.end(), {"--listen", "[::]:0"});
        server_ = start_server(arguments);
        ASSERT_TRUE(server_->started());
        const auto call_from = [&](const std::string& source, const std::string& target, const Json& body) {
            Call call;
            call.method = "POST";
            call.target = target;
            call.body = body.dump();
            call.headers = {{"apikey", publishable_key}, {"Content-Type", "application/json"}};
            call.source_address = source;
            return send_call(port(), call);
        };
        // Each guess at a name of its own, which no per-name count refuses.
        int guesses = 0;
        const auto guess = [&] {
            return Json{
                {"action", "login"}, {"username", "nobody" + std::to_string(++guesses)}, {"password", "wrong horse"}};
        };
        // Four addresses of one /64 share its four sign-ins; the fifth address is refused.
        for (const char* source : {"fd00:77::10", "fd00:77::11", "fd00:77::12", "fd00:77::13"})
            EXPECT_EQ(call_from(source, "/functions/v1/account", guess()).status, 400) << source;
        const auto refused = call_from("fd00:77::14", "/functions/v1/account", guess());
        EXPECT_EQ(refused.status, 429);
        EXPECT_EQ(refused.headers.count("retry-after"), 1U);
        // Another /64 and an IPv4 client have their own.
        EXPECT_EQ(call_from("fd00:78::10", "/functions/v1/account", guess()).status, 400);
        EXPECT_EQ(call_from("127.0.0.1", "/functions/v1/account", guess()).status, 400);
        // A place the owner signed in from is the /64 too: guesses from elsewhere that lock the
        // account leave its owner signing in from another address of that /64.
        const auto log_in_from = [&](const std::string& source, const std::string& password) {
            return call_from(source, "/functions/v1/account",
                             {{"action", "login"}, {"username", "alice"}, {"password", password}})
                .status;
        };
        ASSERT_EQ(call_from("fd00:79::1", "/functions/v1/account",
                            {{"action", "signup"},
                             {"username", "alice"},
                             {"email", "alice@example.org"},
                             {"password", "correct horse"}})
                      .status,
                  200);
        EXPECT_EQ(log_in_from("fd00:79::2", "correct horse"), 200);
        EXPECT_EQ(log_in_from("127.0.0.1", "wrong horse"), 400);
        EXPECT_EQ(log_in_from("127.0.0.1", "wrong horse"), 400);
        EXPECT_EQ(log_in_from("127.0.0.1", "correct horse"), 429);
        EXPECT_EQ(log_in_from("fd00:79::3", "correct horse"), 200);
        // Reset requests likewise.
        const std::string recover = std::string("/auth/v1/recover?redirect_to=") + LARKSPAN_RESET_ADDRESS;
        const auto ask = [&](const std::string& source, int i) {
            return call_from(source, recover, {{"email", "nobody" + std::to_string(i) + "@example.org"}}).status;
        };
        EXPECT_EQ(ask("fd00:77::10", 0), 200);
        EXPECT_EQ(ask("fd00:77::11", 1), 200);
        EXPECT_EQ(ask("fd00:77::12", 2), 429);
        EXPECT_EQ(ask("fd00:78::10", 3), 200);
        server_->stop();
    });
    inside.join();
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

INSTANTIATE_TEST_SUITE_P(Engines, ClientAddressTest, every_engine(), engine_name);

TEST_P(AccountLimitTest, PasswordHashesRunBelowTheRequestWorkersPriority) {
    sign_up("alice");
    for (int i = 0; i < 8; ++i) ASSERT_EQ(log_in_from("127.0.0.1", "alice", "correct horse").status, 200) << i;
    EXPECT_GT(niced_thread_ticks(server_->pid()), 0);
}

TEST_P(AccountLimitTest, ResetRequestsFromOneClientAreLimitedWhateverAddressTheyName) {
    int refused = 0;
    for (int i = 0; i < 25; ++i) {
        const auto reply = ask_reset("nobody" + std::to_string(i) + "@example.org");
        if (reply.status == 429) {
            ++refused;
            EXPECT_EQ(reply.json()["message"], "Too many reset requests. Wait an hour, then try again.");
        } else {
            EXPECT_EQ(reply.status, 200);
        }
    }
    EXPECT_EQ(refused, 5);
}

TEST_P(AccountLimitTest, TheLogHoldsNoForgedLineAndNoInvalidName) {
    sign_up("alice");
    const std::string forged = "alice\nsign-in: wrong password for admin from 192.0.2.9 (1 in 15 minutes)";
    EXPECT_EQ(log_in_from("127.0.0.1", forged, "guess").status, 400);
    EXPECT_EQ(log_in_from("127.0.0.1", "my secret password 1!", "guess").status, 400);
    const std::string log = server_->log();
    EXPECT_EQ(log.find("\nsign-in: wrong password for admin"), std::string::npos) << log;
    EXPECT_EQ(log.find("192.0.2.9"), std::string::npos) << log;
    EXPECT_EQ(log.find("my secret password"), std::string::npos) << log;
    EXPECT_NE(log.find("sign-in: wrong password for (not a valid username) from 127.0.0.1"), std::string::npos);
}

TEST_P(AccountLimitTest, ExpiredMailTokensAndEndedSessionsAreDeleted) {
    const Account alice = sign_up("alice");
    for (const char* email : {"alice@example.org", "nobody@example.org"}) ASSERT_EQ(ask_reset(email).status, 200);
    ASSERT_EQ(rows_in("email_tokens"), 2);
    ASSERT_EQ(request("POST", "/auth/v1/logout", alice.access_token).status, 204);
    const Account again = sign_in("alice");
    {
        auto db = open_database();
        ASSERT_TRUE(db->run("UPDATE email_tokens SET expires_at = 1", {}));
    }
    // Expired rows go at start (and about once an hour after).
    server_->stop();
    server_ = start_server(server_arguments());
    EXPECT_EQ(rows_in("email_tokens"), 0);
    EXPECT_EQ(rows_in("sessions"), 1);
    EXPECT_EQ(request("GET", ip_list, again.access_token).status, 200);
    EXPECT_EQ(request("GET", ip_list, alice.access_token).status, 401);
}

TEST_P(AccountLimitTest, AListingCutByTheReplyLimitSaysSo) {
    server_->stop();
    server_ = start_server(limits({"reply-bytes=40000"}));
    const Account alice = sign_up("alice");
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(share(alice, "tunnel", "t" + std::to_string(i), std::string(15000, 'k')).status, 201);
    const auto cut = request("GET", shared_list, alice.access_token);
    EXPECT_EQ(cut.status, 206);
    // Two of the four fit.
    EXPECT_EQ(cut.headers.count("content-range") ? cut.headers.at("content-range") : "", "0-1/*");
    EXPECT_EQ(cut.json().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Engines, AccountLimitTest, every_engine(), engine_name);

class PasswordQueueTest : public AccountLimitTest {
protected:
    std::vector<std::string> server_arguments() override {
        return limits({"sign-ins-per-address=100000", "sign-in-failures-per-account=100000",
                       "connections-per-address=200", "sign-in-delay-ms=1", "password-waiting=32"});
    }
};

TEST_P(PasswordQueueTest, AFullPasswordQueueAnswersAtOnceWithRetryAfter) {
    sign_up("alice");
    constexpr int clients = 64;
    std::vector<HttpReply> replies(clients);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] { replies[c] = log_in_from("127.0.0.1", "alice", "wrong horse"); });
    for (auto& thread : threads) thread.join();
    int busy = 0;
    for (const auto& reply : replies) {
        if (reply.status == 503) {
            ++busy;
            EXPECT_EQ(reply.json()["error"], "The sync server is busy. Try again in a moment.");
            EXPECT_EQ(reply.headers.count("retry-after") ? reply.headers.at("retry-after") : "", "1");
        } else {
            EXPECT_EQ(reply.status, 400);
        }
    }
    // Sixty-four hashes asked for at once never all wait on the workers.
    EXPECT_GT(busy, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, PasswordQueueTest, every_engine(), engine_name);

class CrowdTest : public AccountLimitTest {
protected:
    // The limits as they ship.
    std::vector<std::string> server_arguments() override { return {}; }
};

// 128 connections from four addresses loop renames and wrong sign-ins; another account's reads
// are answered meanwhile. What the crowd gets through is bounded by the limits, whatever the
// machine; the p99 of the reads is printed for the record (a figure, not a test: it depends on
// the machine), and it was seconds when every hash held a worker.
TEST_P(CrowdTest, ACrowdOfRenamesAndWrongSignInsLeavesAnotherAccountServed) {
    std::vector<Account> crowd;
    for (int i = 0; i < 4; ++i) crowd.push_back(sign_up("crowd" + std::to_string(i)));
    const Account bob = sign_up("bob");
    std::atomic<bool> done{false};
    // Renames done, wrong passwords checked, attempts turned away (429, or 503 from a full queue),
    // and anything else (a connection the per-address limit refused).
    std::atomic<int> renamed{0}, checked{0}, turned_away{0}, other{0};
    const auto tally = [&](int status, int done_status, std::atomic<int>& done_count) {
        if (status == done_status) ++done_count;
        else if (status == 429 || status == 503) ++turned_away;
        else ++other;
    };
    std::vector<std::thread> attackers;
    for (int c = 0; c < 128; ++c)
        attackers.emplace_back([&, c] {
            const std::string source = "127.0.2." + std::to_string(c % 4 + 1);
            for (int round = 0; round < 12 && !done; ++round) {
                if (round % 2 == 0)
                    tally(rename_from(source, crowd[static_cast<std::size_t>(c % 4)], "crowd_" + std::to_string(c))
                              .status,
                          200, renamed);
                else tally(log_in_from(source, "bob", "wrong horse " + std::to_string(round)).status, 400, checked);
            }
        });
    std::vector<double> waits;
    Call read;
    read.target = ip_list;
    read.headers = {{"apikey", publishable_key}, {"Authorization", "Bearer " + bob.access_token}};
    read.source_address = "127.0.3.1";
    for (int i = 0; i < 200; ++i) {
        const auto started = std::chrono::steady_clock::now();
        const HttpReply reply = send_call(port(), read);
        waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        EXPECT_EQ(reply.status, 200);
    }
    done = true;
    for (auto& attacker : attackers) attacker.join();
    std::sort(waits.begin(), waits.end());
    const double p99 = waits[waits.size() * 99 / 100];
    std::printf("another account's reads under the crowd: p50 %.1f ms, p99 %.1f ms\n", waits[waits.size() / 2], p99);
    RecordProperty("read_p99_us", static_cast<int>(p99 * 1000));
    // Ten renames per account, ten wrong passwords checked for bob; everything else turned away.
    std::printf("the crowd: %d renamed, %d wrong passwords checked, %d turned away, %d other\n", renamed.load(),
                checked.load(), turned_away.load(), other.load());
    EXPECT_LE(renamed, 4 * 10);
    EXPECT_LE(checked, 10);
    EXPECT_GT(turned_away, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, CrowdTest, every_engine(), engine_name);

}  // namespace
}  // namespace lark::server::testing
