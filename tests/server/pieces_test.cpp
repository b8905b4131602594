// The server's parsers and token helpers on their own.
#include <gtest/gtest.h>

#include "server/account_rules.h"
#include "server/cors.h"
#include "server/push_counter.h"
#include "server/query_string.h"
#include "server/request_room.h"
#include "server/secrets.h"
#include "server/time_text.h"

namespace lark::server {
namespace {

TEST(ServerPieces, QueriesArePairsWithEachKeyOnce) {
    const auto pairs = parse_query("redirect_to=https%3A%2F%2Fupdates.example%2Fupdates%2Freset&x=a+b");
    ASSERT_TRUE(pairs);
    EXPECT_EQ((*pairs)[0].second, "https://updates.example/updates/reset");
    EXPECT_EQ((*pairs)[1].second, "a+b");
    for (const char* bad : {"a=1&a=2", "a", "=1", "a=%2", "a=%zz", "a=%00", "a=1&&b=2"})
        EXPECT_FALSE(parse_query(bad)) << bad;
    EXPECT_TRUE(parse_query("")->empty());
}

TEST(ServerPieces, APushIsCountedTheSameInAnyPieces) {
    // Member names are not text; an escape counts one byte; brackets and quotes inside a text
    // are not structure; a nested value is not a row.
    const std::string body = R"([{"address":"a\"b","label":"\u00e9]}{"},{"address":"x","label":"y","deleted":false},)"
                             R"({"address":"z","extra":{"label":"n"}}])";
    const auto count = [&](std::size_t piece) {
        PushCounter counter;
        for (std::size_t at = 0; at < body.size(); at += piece) counter.feed(std::string_view(body).substr(at, piece));
        return std::pair(counter.rows(), counter.text_bytes());
    };
    // The first address 3 (its escaped quote one), the first label 4 (its escape one), then x, y,
    // z and n.
    EXPECT_EQ(count(body.size()).first, 3);
    EXPECT_EQ(count(body.size()).second, 11);
    for (const std::size_t piece : {1u, 2u, 3u, 7u}) EXPECT_EQ(count(piece), count(body.size())) << piece;
    PushCounter one;
    one.feed(R"({"body":"text"})");
    EXPECT_EQ(one.rows(), 1);
    EXPECT_EQ(one.text_bytes(), 4);
}

TEST(ServerPieces, Base64UrlHasOneFormPerValue) {
    for (const std::string& bytes :
         std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\xff\x00\x10", 3)})
        EXPECT_EQ(base64url_decode(base64url_encode(bytes)), bytes);
    EXPECT_FALSE(base64url_decode("a"));
    EXPECT_FALSE(base64url_decode("YR"));  // left-over bits not zero
    EXPECT_FALSE(base64url_decode("Y+=="));
}

TEST(ServerPieces, AccessTokensAreSignedAndCheckedWithTheSecret) {
    const AccessClaims claims{"user", "session", 100, 200};
    const std::string token = sign_access_token(claims, "secret one");
    const auto read = read_access_token(token, "secret one");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->user_id, "user");
    EXPECT_EQ(read->expires_at, 200);
    EXPECT_FALSE(read_access_token(token, "secret two"));
    EXPECT_FALSE(read_access_token(token + "x", "secret one"));
    EXPECT_FALSE(read_access_token("a.b", "secret one"));
}

TEST(ServerPieces, AccountRules) {
    EXPECT_TRUE(is_valid_username("a.b-c_9"));
    EXPECT_FALSE(is_valid_username("ab"));
    EXPECT_FALSE(is_valid_username("name with blank"));
    EXPECT_FALSE(is_valid_username(std::string(25, 'a')));
    EXPECT_EQ(name_key("AbC"), "abc");
    EXPECT_TRUE(
        is_valid_email("a@"
                       "b"));
    EXPECT_FALSE(is_valid_email("a@"));
    EXPECT_FALSE(is_valid_email("a@b\r\nBcc: c"));
    EXPECT_FALSE(password_problem("ééééééé\xc3\xa9"));
    EXPECT_TRUE(password_problem("1234567"));
}

TEST(ServerPieces, WrongPasswordHoldsGrowInTheSecondHalfOfTheLimit) {
    struct Case {
        int failures, limit;
        std::int64_t hold_ms;
    };
    const Case cases[] = {
        {1, 10, 0},   {5, 10, 0},     {6, 10, 250},
        {7, 10, 500}, {10, 10, 4000}, {40, 10, 4000},  // never more than 16 times the first hold
        {1, 1, 250},  {1, 100000, 0}, {50001, 100000, 250},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrong_password_hold_ms(c.failures, c.limit, 250), c.hold_ms) << c.failures << " of " << c.limit;
}

TEST(ServerPieces, RoomForRequestBodiesGoesFirstToTheClientHoldingTheLeast) {
    // A body larger than the whole budget still fits an empty server.
    RequestRoom empty(100);
    PendingRequest large;
    EXPECT_TRUE(empty.try_claim(&large, 1000));
    EXPECT_EQ(large.body_room, 100u);

    RequestRoom room(100);
    PendingRequest a0, a1, a2, a3, b1;
    a0.client = a1.client = a2.client = a3.client = "a";
    b1.client = "b";
    EXPECT_TRUE(room.try_claim(&a0, 60));
    EXPECT_TRUE(room.try_claim(&a1, 40));
    // Client a's next two wait, then b's, which came last.
    for (auto [pending, bytes] : {std::pair{&a2, 30}, std::pair{&a3, 30}, std::pair{&b1, 50}}) {
        EXPECT_FALSE(room.try_claim(pending, bytes));
        EXPECT_TRUE(room.wait(pending, bytes).empty());
    }
    // Room comes back while a still holds some: b, holding none, goes before a's earlier ones.
    EXPECT_EQ(room.give_back(&a0), std::vector<PendingRequest*>{&b1});
    // Then a's, in their order, as room allows.
    EXPECT_EQ(room.give_back(&a1), std::vector<PendingRequest*>{&a2});
    EXPECT_EQ(room.give_back(&b1), std::vector<PendingRequest*>{&a3});
    // Stopping: every request is let through, waiting or new.
    PendingRequest c1, c2;
    EXPECT_FALSE(room.try_claim(&c1, 80));
    EXPECT_TRUE(room.wait(&c1, 80).empty());
    EXPECT_EQ(room.open(), std::vector<PendingRequest*>{&c1});
    EXPECT_TRUE(room.try_claim(&c2, 100));
}

TEST(ServerPieces, TimesAreIsoWithMilliseconds) {
    EXPECT_EQ(iso_time_text(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(iso_time_text(1700000000123), "2023-11-14T22:13:20.123Z");
    EXPECT_EQ(origin_of("https://updates.larkspan.app/updates/reset"), "https://updates.larkspan.app");
}

}  // namespace
}  // namespace lark::server
