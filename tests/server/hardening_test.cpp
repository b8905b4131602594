// What an ordinary account or a stranger on the internet might try against the server: taking
// over the administrator's name, filling the memory with large rows, and the like.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <thread>

#include "common/https_client.h"
#include "server_test_bed.h"
#include "support/run_program.h"

namespace lark::server::testing {
namespace {

class AdminGrantTest : public StartedServerTestBed {
protected:
    std::vector<std::string> server_arguments() override { return {"--admin", "root_admin"}; }
    bool is_admin(const Account& who) {
        return request("GET", "/rest/v1/profiles?select=is_admin&limit=1", who.access_token).body ==
               R"([{"is_admin":true}])";
    }
    int set_disabled(const Account& by, const Account& whom) {
        return request("PATCH", "/rest/v1/profiles?user_id=eq." + whom.user_id, by.access_token, R"({"disabled":true})",
                       {{"Prefer", minimal}})
            .status;
    }
};

TEST_P(AdminGrantTest, TheRoleStaysWithTheAccountThroughARenameAndAnotherSignUpOfTheName) {
    Account admin = sign_up("root_admin");
    ASSERT_TRUE(is_admin(admin));
    ASSERT_EQ(account_function({{"action", "rename"}, {"username", "root_boss"}}, admin.access_token).status, 200);
    const Account taker = sign_up("Root_Admin");
    EXPECT_FALSE(is_admin(taker));
    EXPECT_EQ(set_disabled(taker, admin), 403);
    EXPECT_TRUE(is_admin(admin));

    // A restart with the same option does not move the role to the name's new holder.
    server_->stop();
    server_ = start_server({"--admin", "root_admin"});
    EXPECT_FALSE(is_admin(sign_in("root_admin")));
    EXPECT_TRUE(is_admin(sign_in("root_boss")));
}

TEST_P(AdminGrantTest, AnExistingAccountIsGrantedAtStartAndCannotDisableItself) {
    const Account early = sign_up("early");
    EXPECT_FALSE(is_admin(early));
    server_->stop();
    server_ = start_server({"--admin", "EARLY"});
    const Account admin = sign_in("early");
    EXPECT_TRUE(is_admin(admin));
    const auto own = request("PATCH", "/rest/v1/profiles?user_id=eq." + admin.user_id, admin.access_token,
                             R"({"disabled":true})", {{"Prefer", minimal}});
    EXPECT_EQ(own.status, 403);
    EXPECT_EQ(own.json()["message"], "You cannot disable your own account.");
    EXPECT_EQ(request("GET", "/rest/v1/profiles?select=disabled&limit=1", admin.access_token).body,
              R"([{"disabled":false}])");
    const Account other = sign_up("other");
    EXPECT_EQ(set_disabled(admin, other), 204);
}

INSTANTIATE_TEST_SUITE_P(Engines, AdminGrantTest, every_engine(), engine_name);

class RowLimitTest : public StartedServerTestBed {
protected:
    std::vector<std::string> server_arguments() override { return limits({"account-rows=4", "reply-bytes=40000"}); }
    void arrange() override { alice_ = sign_up("alice"); }
    HttpReply share_bytes(const Account& who, const std::string& kind, const std::string& name, std::size_t bytes) {
        return share(who, kind, name, std::string(bytes, 'k'));
    }
    Account alice_;
};

TEST_P(RowLimitTest, RowsLargerThanThePageSendsAreRefused) {
    const auto tunnel = [&](std::size_t bytes) { return store_tunnel(alice_, "home", std::string(bytes, 't')); };
    EXPECT_EQ(tunnel(16 * 1024).status, 201);
    const auto too_long = tunnel(16 * 1024 + 1);
    EXPECT_EQ(too_long.status, 413);
    EXPECT_EQ(too_long.json()["message"], "The column body is too long.");
    EXPECT_EQ(share_bytes(alice_, "tunnel", "home", 16 * 1024 + 1).status, 413);
    EXPECT_EQ(
        push_ip_entries(
            alice_.access_token,
            Json::array({{{"address", "192.0.2.1"}, {"label", std::string(2049, 'l')}, {"deleted", false}}}).dump())
            .status,
        413);
    // Twenty shared rows of 8 MiB, which one page's read would have answered at once: each is
    // refused, and the server never holds them.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(share_bytes(alice_, "ip", "list" + std::to_string(i), 8 << 20).status, 413);
    EXPECT_EQ(request("GET", shared_list, alice_.access_token).body, "[]");
    RecordProperty("peak_kib", static_cast<int>(server_->memory_kib("VmHWM")));
    EXPECT_LT(server_->memory_kib("VmHWM"), 150 * 1024);
}

TEST_P(RowLimitTest, AnAccountsRowsStayWithinItsQuotaAndRepliesWithinTheirCap) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(share_bytes(alice_, "tunnel", "t" + std::to_string(i), 15000).status, 201);
    ASSERT_EQ(push_ip_entries(alice_.access_token,
                              Json::array({{{"address", "192.0.2.1"}, {"label", "one"}, {"deleted", false}}}).dump())
                  .status,
              201);
    const auto over = push_ip_entries(
        alice_.access_token, Json::array({{{"address", "192.0.2.2"}, {"label", "two"}, {"deleted", false}}}).dump());
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.json()["message"], "This account has reached its storage limit. Delete some rows, then try again.");
    EXPECT_EQ(request("GET", ip_list, alice_.access_token).json().size(), 1u);
    // Another account has its own quota.
    const Account bob = sign_up("bob");
    EXPECT_EQ(share_bytes(bob, "tunnel", "b", 10).status, 201);
    // Four shared rows pass the 40000-byte reply cap: the newest three come back whole.
    const Json shared = request("GET", shared_list, alice_.access_token).json();
    ASSERT_EQ(shared.size(), 3u);
    EXPECT_EQ(shared[0]["name"], "b");
    EXPECT_EQ(shared[2]["name"], "t1");
}

INSTANTIATE_TEST_SUITE_P(Engines, RowLimitTest, every_engine(), engine_name);

class ConnectionLimitTest : public ManyConnectionsTestBed {};

TEST_P(ConnectionLimitTest, LargeBodiesWithoutAKeyAreRefusedFromTheHead) {
    constexpr int clients = 100;
    constexpr std::size_t body_bytes = 16 << 20;
    std::vector<int> statuses(clients, 0);
    std::vector<std::thread> senders;
    for (int i = 0; i < clients; ++i) {
        senders.emplace_back([&, i] {
            const int fd = connect_loopback(port());
            if (fd < 0) return;
            const std::string head =
                "POST /rest/v1/ip_entries?on_conflict=user_id,address HTTP/1.1\r\nHost: x\r\n"
                "Content-Length: " +
                std::to_string(body_bytes) + "\r\n\r\n";
            ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            const std::string chunk(64 * 1024, 'x');
            for (std::size_t sent = 0; sent < body_bytes; sent += chunk.size())
                if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
            char answer[64] = {};
            if (::recv(fd, answer, sizeof answer - 1, 0) > 12) statuses[i] = std::atoi(answer + 9);
            ::close(fd);
        });
    }
    for (auto& sender : senders) sender.join();
    // Most connections from one address are turned away at once; every answer that came is 401.
    for (const int status : statuses) EXPECT_TRUE(status == 0 || status == 401) << status;
    EXPECT_GT(std::count(statuses.begin(), statuses.end(), 401), 0);
    RecordProperty("peak_kib", static_cast<int>(server_->memory_kib("VmHWM")));
    EXPECT_LT(server_->memory_kib("VmHWM"), 200 * 1024);
}

TEST_P(ConnectionLimitTest, IdleConnectionsFromOneAddressLeaveAnotherClientServed) {
    std::vector<int> idle;
    for (int i = 0; i < 1000; ++i)
        if (const int fd = connect_loopback(port()); fd >= 0) idle.push_back(fd);
    for (const int fd : idle) ::send(fd, "G", 1, MSG_NOSIGNAL);
    Call call;
    call.method = "POST";
    call.target = "/functions/v1/account";
    call.body = R"({"action":"fly"})";
    call.headers = {{"apikey", publishable_key}};
    call.source_address = "127.0.0.2";
    const auto reply = send_call(port(), call);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.json()["error"], "Unknown action.");
    for (const int fd : idle) ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Engines, ConnectionLimitTest, every_engine(), engine_name);

class GuessingTest : public StartedServerTestBed {
protected:
    // Wrong passwords' answers are held only briefly, so that reaching the lock-out stays quick.
    std::vector<std::string> server_arguments() override { return limits({"sign-in-delay-ms=10"}); }
};

TEST_P(GuessingTest, WrongPasswordsAreRefusedPastTheLimitAndLoggedWithoutThePassword) {
    sign_up("alice");
    int refused = 0;
    HttpReply last;
    for (int i = 0; i < 433; ++i) {
        last = log_in("alice", "guess number " + std::to_string(i));
        if (last.status == 429) ++refused;
    }
    EXPECT_EQ(last.status, 429);
    EXPECT_EQ(last.json()["error"], "Too many sign-in attempts. Wait 15 minutes, then try again.");
    EXPECT_GE(refused, 433 - 10);
    // The right password waits as well.
    EXPECT_EQ(log_in("alice", "correct horse").status, 429);
    const std::string log = server_->log();
    EXPECT_NE(log.find("sign-in: wrong password for alice from 127.0.0.1"), std::string::npos);
    EXPECT_EQ(log.find("guess number"), std::string::npos);
}

TEST_P(GuessingTest, AResetRequestDoesTheSameWorkForAnAddressWithoutAnAccount) {
    sign_up("alice");
    const std::int64_t before = rows_in("email_tokens");
    ASSERT_EQ(ask_reset("alice@example.org").status, 200);
    EXPECT_EQ(rows_in("email_tokens"), before + 1);
    EXPECT_EQ(outbox_mails().size(), 1u);
    const auto unknown = ask_reset("nobody@example.org");
    EXPECT_EQ(unknown.status, 200);
    EXPECT_EQ(unknown.body, "{}");
    // A token was stored and a mail written as for a known address; the mail went nowhere.
    EXPECT_EQ(rows_in("email_tokens"), before + 2);
    EXPECT_EQ(outbox_mails().size(), 1u);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(home_.path() / "outbox")) ++files;
    EXPECT_EQ(files, 1u);
    EXPECT_TRUE(outbox_mails()[0].find("Date: ") != std::string::npos);
    EXPECT_TRUE(outbox_mails()[0].find(" +0000\r\n") != std::string::npos) << outbox_mails()[0];
    // Five requests an hour per address, then the same refusal for both.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ask_reset("alice@example.org").status, 200);
    EXPECT_EQ(ask_reset("alice@example.org").status, 429);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ask_reset("nobody@example.org").status, 200);
    const auto refused = ask_reset("nobody@example.org");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.json()["message"], "Too many reset requests for this address. Wait an hour, then try again.");
    EXPECT_EQ(outbox_mails().size(), 5u);
}

TEST_P(GuessingTest, InvalidUtf8InAQueryValueIsRefused) {
    const Account alice = sign_up("alice");
    const auto reply = request("PATCH", "/rest/v1/ip_entries?address=eq.%FF", alice.access_token, R"({"deleted":true})",
                               {{"Prefer", minimal}});
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.json()["message"], "The query is malformed: it is not UTF-8.");
}

TEST_P(GuessingTest, ARefreshTokenUsedAgainWithinTheGraceGivesTheSameSuccessor) {
    const Account alice = sign_up("alice");
    const Json first = refresh(alice.refresh_token).json();
    const Json again = refresh(alice.refresh_token).json();
    ASSERT_TRUE(first.contains("refresh_token")) << first.dump();
    ASSERT_TRUE(again.contains("refresh_token")) << again.dump();
    // One chain of tokens: a thief who raced the owner holds the owner's next token, not a
    // second session of their own.
    EXPECT_EQ(again["refresh_token"], first["refresh_token"]);
    EXPECT_EQ(request("GET", "/rest/v1/profiles?select=disabled&limit=1", again["access_token"]).status, 200);
    const Json next = refresh(first["refresh_token"]).json();
    EXPECT_NE(next["refresh_token"], first["refresh_token"]);
}

INSTANTIATE_TEST_SUITE_P(Engines, GuessingTest, every_engine(), engine_name);

class PasswordMemoryTest : public GuessingTest {
protected:
    std::vector<std::string> server_arguments() override {
        return limits(
            {"sign-ins-per-address=100000", "sign-in-failures-per-account=100000", "connections-per-address=100"});
    }
};

TEST_P(PasswordMemoryTest, MemoryReturnsNearIdleAfterABurstOfWrongSignIns) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "The address sanitizer's allocator keeps freed blocks in quarantine.";
#endif
    sign_up("alice");
    ASSERT_EQ(log_in("alice", "correct horse").status, 200);
    const long idle = server_->memory_kib("VmRSS");
    std::atomic<int> next{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 64; ++c)
        clients.emplace_back([&] {
            while (next.fetch_add(1) < 200) log_in("alice", "wrong horse");
        });
    for (auto& client : clients) client.join();
    const long after = server_->memory_kib("VmRSS");
    RecordProperty("idle_kib", static_cast<int>(idle));
    RecordProperty("after_kib", static_cast<int>(after));
    RecordProperty("peak_kib", static_cast<int>(server_->memory_kib("VmHWM")));
    EXPECT_LT(after, idle + 40 * 1024) << "idle " << idle << " KiB, after " << after << " KiB";
}

INSTANTIATE_TEST_SUITE_P(Engines, PasswordMemoryTest, every_engine(), engine_name);

class SlowDownTest : public GuessingTest {
protected:
    std::vector<std::string> server_arguments() override {
        return limits({"sign-in-failures-per-account=6", "sign-in-delay-ms=300"});
    }
};

TEST_P(SlowDownTest, WrongPasswordsPastHalfTheLimitAreAnsweredLaterEachTimeThenRefused) {
    sign_up("alice");
    // The first half of the limit answers at once; then each answer is held twice as long as the
    // one before. A slower machine only makes the answers later, so the holds are lower bounds.
    const std::int64_t holds[] = {0, 0, 0, 300, 600, 1200};
    for (int i = 0; i < 6; ++i) {
        const auto started = std::chrono::steady_clock::now();
        const HttpReply reply = log_in("alice", "wrong horse");
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        EXPECT_EQ(reply.status, 400) << i;
        EXPECT_EQ(reply.json()["error"], "Wrong username or password.");
        EXPECT_GE(took.count(), holds[i]) << i;
        const std::string line = "sign-in: wrong password for alice from 127.0.0.1 (" + std::to_string(i + 1) +
                                 " in 15 minutes), answered after " + std::to_string(holds[i]) + " ms";
        EXPECT_NE(server_->log().find(line), std::string::npos) << line;
    }
    // Then the lock-out, without a hold, even for the right password.
    for (const char* password : {"wrong horse", "correct horse"}) {
        const HttpReply refused = log_in("alice", password);
        EXPECT_EQ(refused.status, 429);
        EXPECT_EQ(refused.json()["error"], "Too many sign-in attempts. Wait 15 minutes, then try again.");
    }
}

class LongHoldTest : public GuessingTest {
protected:
    // Every account's first wrong password is held for a minute.
    std::vector<std::string> server_arguments() override {
        return limits({"sign-in-failures-per-account=1", "sign-in-delay-ms=60000", "connections-per-address=100",
                       "sign-ins-per-address=1000"});
    }
};

TEST_P(LongHoldTest, HeldAnswersTakeNoWorkerAndAreSentWhenTheServerStops) {
    const Account alice = sign_up("alice");
    // More held answers than the server has workers.
    constexpr int guessers = 40;
    std::atomic<int> answered{0};
    std::vector<HttpReply> replies(guessers);
    std::vector<std::thread> clients;
    for (int c = 0; c < guessers; ++c)
        clients.emplace_back([&, c] {
            replies[c] = log_in("nobody" + std::to_string(c), "wrong horse");
            ++answered;
        });
    const auto held = [&] {
        const std::string log = server_->log();
        int lines = 0;
        for (auto at = log.find("answered after 60000 ms"); at != std::string::npos;
             at = log.find("answered after 60000 ms", at + 1))
            ++lines;
        return lines;
    };
    while (held() < guessers && answered == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(held(), guessers);
    // Served while every held answer still waits: had each held a worker, this would wait the
    // minute out behind them.
    EXPECT_EQ(request("GET", "/rest/v1/profiles?select=disabled&limit=1", alice.access_token).body,
              R"([{"disabled":false}])");
    EXPECT_EQ(answered, 0);
    // Stopping sends every held answer at once.
    EXPECT_EQ(server_->stop(), 0);
    for (auto& client : clients) client.join();
    for (const auto& reply : replies) {
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.json()["error"], "Wrong username or password.");
    }
}

class SharedCountTest : public GuessingTest {
protected:
    std::vector<std::string> server_arguments() override {
        return limits({"sign-in-failures-per-account=4", "sign-in-delay-ms=1", "sign-ins-per-address=9"});
    }
};

TEST_P(SharedCountTest, TwoServerProcessesOnOneDatabaseCountTheSameAttempts) {
    const auto second = start_server(server_arguments());
    ASSERT_TRUE(second->started());
    const std::uint16_t ports[] = {port(), second->port()};
    const auto log_in_on = [&](int server, const std::string& username, const std::string& password) {
        return log_in(username, password, ports[server % 2]);
    };
    const auto ask_reset_on = [&](int server, const std::string& email) { return ask_reset(email, ports[server % 2]); };
    sign_up("alice");  // attempt 1 from this address
    // Four wrong passwords, two on each server, lock the account out on both.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(log_in_on(i, "alice", "wrong horse").status, 400) << i;
    for (int server = 0; server < 2; ++server) {
        const HttpReply refused = log_in_on(server, "alice", "correct horse");
        EXPECT_EQ(refused.status, 429) << server;
        EXPECT_EQ(refused.json()["error"], "Too many sign-in attempts. Wait 15 minutes, then try again.");
    }
    // Nine attempts from this address in all (one sign-up, four wrong, two locked out, two more),
    // then both servers refuse the address.
    EXPECT_EQ(log_in_on(0, "bob", "wrong horse").status, 400);
    EXPECT_EQ(log_in_on(1, "carol", "wrong horse").status, 400);
    for (int server = 0; server < 2; ++server) EXPECT_EQ(log_in_on(server, "dave", "wrong horse").status, 429);
    EXPECT_NE(second->log().find("sign-in refused: too many attempts from 127.0.0.1"), std::string::npos);
    // Five reset mails an hour for one address, wherever they are asked for.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ask_reset_on(i, "alice@example.org").status, 200) << i;
    for (int server = 0; server < 2; ++server) EXPECT_EQ(ask_reset_on(server, "alice@example.org").status, 429);
    EXPECT_EQ(outbox_mails().size(), 5u);
}

class ConcurrentGuessTest : public GuessingTest {
protected:
    std::vector<std::string> server_arguments() override {
        return limits({"sign-in-failures-per-account=5", "sign-in-delay-ms=1", "sign-ins-per-address=1000",
                       "connections-per-address=200"});
    }
};

TEST_P(ConcurrentGuessTest, WrongPasswordsSentAtOnceToTwoServersPassTheAccountsLimitNoFurther) {
    const auto second = start_server(server_arguments());
    ASSERT_TRUE(second->started());
    sign_up("alice");
    const std::uint16_t ports[] = {port(), second->port()};
    // Every guess is in flight before the first has been checked: a check that counted only the
    // finished wrong passwords would let all of them try the password.
    constexpr int guesses = 48;
    std::latch all_ready(guesses);
    std::vector<HttpReply> replies(guesses);
    std::vector<std::thread> guessers;
    for (int g = 0; g < guesses; ++g)
        guessers.emplace_back([&, g] {
            all_ready.arrive_and_wait();
            replies[g] = log_in("alice", "guess " + std::to_string(g), ports[g % 2]);
        });
    for (auto& guesser : guessers) guesser.join();
    int checked = 0, refused = 0;
    for (const auto& reply : replies) {
        if (reply.status == 400) ++checked;
        if (reply.status == 429) ++refused;
    }
    EXPECT_LE(checked, 5);
    EXPECT_EQ(checked + refused, guesses);
    // Refused guesses are not counted as wrong passwords: one at a time, the account takes
    // exactly the rest of its five, then refuses even the right password.
    int later = 0;
    while (later < 10 && log_in("alice", "one more guess").status == 400) ++later;
    EXPECT_EQ(checked + later, 5);
    EXPECT_EQ(log_in("alice", "correct horse").status, 429);
}

INSTANTIATE_TEST_SUITE_P(Engines, ConcurrentGuessTest, every_engine(), engine_name);
INSTANTIATE_TEST_SUITE_P(Engines, SlowDownTest, every_engine(), engine_name);
INSTANTIATE_TEST_SUITE_P(Engines, LongHoldTest, every_engine(), engine_name);
INSTANTIATE_TEST_SUITE_P(Engines, SharedCountTest, every_engine(), engine_name);

class SealedBodyTest : public RowLimitTest {};

TEST_P(SealedBodyTest, TheDatabaseHoldsNoTunnelKeyTextAndOlderClearBodiesAreSealedAtStart) {
    const std::string tunnel = "[Interface]\nPrivateKey = cGxhaW4gdGV4dCBrZXkgdGhhdCBtdXN0IG5vdCBsZWFr\n";
    ASSERT_EQ(store_tunnel(alice_, "home", tunnel).status, 201);
    ASSERT_EQ(share(alice_, "tunnel", "home", tunnel).status, 201);
    EXPECT_EQ(request("GET", tunnel_list, alice_.access_token).json()[0]["body"], tunnel);
    EXPECT_EQ(request("GET", shared_list, alice_.access_token).json()[0]["body"], tunnel);

    // A body stored in clear by an older server.
    {
        auto db = open_database();
        ASSERT_TRUE(
            db->run("INSERT INTO sync_items (user_id, kind, name, fingerprint, body, updated_at, deleted)"
                    " VALUES (?, 'tunnel', 'old', 'f', ?, 1, 0)",
                    {alice_.user_id, tunnel}));
    }
    server_->stop();
    server_ = start_server();
    const Json rows = request("GET", tunnel_list, sign_in("alice").access_token).json();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["body"], tunnel);
    EXPECT_EQ(rows[1]["body"], tunnel);
    server_->stop();

    const std::string key_text = "cGxhaW4gdGV4dCBrZXkgdGhhdCBtdXN0IG5vdCBsZWFr";
    if (GetParam() == TestEngine::sqlite) {
        // The database file as a copy of it would hold it.
        for (const char* suffix : {"", "-wal"}) {
            std::ifstream in(database_url_ + suffix, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(bytes.find(key_text), std::string::npos) << suffix;
        }
    }
    auto db = open_database();
    for (const char* sql : {"SELECT body FROM sync_items", "SELECT body FROM shared_items"}) {
        const auto stored = db->run(sql, {});
        ASSERT_TRUE(stored);
        for (const auto& row : stored->rows) {
            EXPECT_TRUE(row[0]->starts_with("sealed2:")) << *row[0];
            EXPECT_EQ(row[0]->find(key_text), std::string::npos);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, SealedBodyTest, every_engine(), engine_name);

class TlsTest : public ServerTestBed {};

TEST_P(TlsTest, ServesHttpsWithACertificateMadeForTheTest) {
    const auto certificate = home_.path() / "server.pem";
    const auto key = home_.path() / "server.key";
    ASSERT_EQ(
        lark::testing::run_program("/usr/bin/openssl",
                                   {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                                    "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                    "-keyout", key.string(), "-out", certificate.string()},
                                   {.environment = std::vector<std::string>{"PATH=/usr/bin:/bin"}, .errors_too = true})
            .exit_code,
        0);
    server_ = start_server({"--tls-cert", certificate.string(), "--tls-key", key.string()});
    ASSERT_TRUE(server_->started());
    std::ifstream pem_file(certificate);
    const std::string pem((std::istreambuf_iterator<char>(pem_file)), std::istreambuf_iterator<char>());
    const HttpsClient client(HttpsClientOptions{pem, std::nullopt});
    const std::string origin = "https://127.0.0.1:" + std::to_string(port());
    // The confirmation link needs no key: a used link is refused with the link page.
    const auto answer =
        client.get(HttpsRequest(origin + "/auth/v1/verify?token=x", std::chrono::seconds(20), 64 * 1024));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, HttpsFailure::http_error) << answer.error().detail;
    EXPECT_EQ(answer.error().status, 400);
    // Plain HTTP on the same port gets no HTTP answer.
    Call plain;
    plain.target = "/auth/v1/verify?token=x";
    EXPECT_EQ(send_call(port(), plain).status, 0);
}

TEST_P(TlsTest, ExistingDatabaseAndOutboxFoldersBecomePrivate) {
    const auto outbox = home_.path() / "outbox";
    std::filesystem::create_directories(outbox);
    using std::filesystem::perms;
    const perms open_mode =
        perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec;
    std::filesystem::permissions(outbox, open_mode);
    std::filesystem::permissions(home_.path(), open_mode);
    server_ = start_server();
    ASSERT_TRUE(server_->started());
    EXPECT_EQ(std::filesystem::status(outbox).permissions(), perms::owner_all);
    EXPECT_EQ(std::filesystem::status(home_.path()).permissions(), perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(Engines, TlsTest, ::testing::Values(TestEngine::sqlite), engine_name);

}  // namespace
}  // namespace lark::server::testing
