// Sign-up, sign-in, rename, refresh, sign-out and reset against the real server.
#include <sys/stat.h>

#include "server/query_string.h"
#include "server/secrets.h"
#include "server/time_text.h"
#include "server_test_bed.h"

namespace lark::server::testing {
namespace {

class AccountTest : public StartedServerTestBed {
protected:
    HttpReply read_profiles(const std::string& token) {
        return request("GET", "/rest/v1/profiles?select=disabled&limit=1", token);
    }
};

TEST_P(AccountTest, SignUpWithoutConfirmationAnswersTokensUserAndUsername) {
    const auto reply = account_function(
        {{"action", "signup"}, {"username", "Alice"}, {"email", "alice@example.org"}, {"password", "correct horse"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json body = reply.json();
    EXPECT_FALSE(body["access_token"].get<std::string>().empty());
    EXPECT_FALSE(body["refresh_token"].get<std::string>().empty());
    EXPECT_EQ(body["expires_in"], 3600);
    EXPECT_EQ(body["user"]["email"], "alice@example.org");
    EXPECT_FALSE(body["user"]["id"].get<std::string>().empty());
    EXPECT_EQ(body["username"], "Alice");
    EXPECT_EQ(read_profiles(body["access_token"]).status, 200);
}

TEST_P(AccountTest, RefusalsOfTheAccountFunctionComeAsError) {
    sign_up("alice");
    struct Case {
        Json body;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{{"action", "signup"}, {"username", "ALICE"}, {"email", "b@example.org"}, {"password", "correct horse"}},
         "That username is taken. Choose another one."},
        {{{"action", "signup"}, {"username", "al"}, {"email", "b@example.org"}, {"password", "correct horse"}},
         "Username: 3 to 24 letters, numbers, dots, dashes or underscores. Usernames are unique."},
        {{{"action", "signup"},
          {"username", "bob"},
          {"email", "b@example.org\r\nBcc: x@y"},
          {"password", "correct horse"}},
         "Enter a valid email address."},
        {{{"action", "signup"}, {"username", "bob"}, {"email", "b@example.org"}, {"password", "short"}},
         "The password needs at least 8 characters."},
        {{{"action", "login"}, {"username", "alice"}, {"password", "wrong horse"}}, "Wrong username or password."},
        {{{"action", "login"}, {"username", "nobody"}, {"password", "correct horse"}}, "Wrong username or password."},
        {{{"action", "rename"}, {"username", "carol"}}, "Sign in first."},
        {{{"action", "fly"}}, "Unknown action."},
    };
    for (const auto& c : cases) {
        const auto reply = account_function(c.body);
        EXPECT_GE(reply.status, 400) << c.body.dump();
        EXPECT_EQ(reply.json()["error"], c.error) << c.body.dump();
    }
}

TEST_P(AccountTest, SignInGoesByUsernameInAnyLetterCase) {
    const Account alice = sign_up("Alice");
    const Account again = sign_in("aLiCe");
    EXPECT_EQ(again.user_id, alice.user_id);
    EXPECT_EQ(again.username, "Alice");
    EXPECT_EQ(again.email, "Alice@example.org");
}

TEST_P(AccountTest, RenameNeedsTheUserTokenAndKeepsNamesUnique) {
    const Account alice = sign_up("alice");
    sign_up("bob");
    auto taken = account_function({{"action", "rename"}, {"username", "BOB"}}, alice.access_token);
    EXPECT_EQ(taken.json()["error"], "That username is taken. Choose another one.");
    auto renamed = account_function({{"action", "rename"}, {"username", "alicia"}}, alice.access_token);
    ASSERT_EQ(renamed.status, 200) << renamed.body;
    EXPECT_EQ(renamed.json()["username"], "alicia");
    // Renaming to the current name is fine, and the old name is free again.
    EXPECT_EQ(account_function({{"action", "rename"}, {"username", "alicia"}}, alice.access_token).status, 200);
    EXPECT_EQ(sign_in("alicia").user_id, alice.user_id);
    sign_up("alice");
}

TEST_P(AccountTest, RefreshRotatesTheTokenWithAShortGraceForAConcurrentRefresh) {
    const Account alice = sign_up("alice");
    const auto first = refresh(alice.refresh_token);
    ASSERT_EQ(first.status, 200) << first.body;
    const Json renewed = first.json();
    EXPECT_NE(renewed["refresh_token"], alice.refresh_token);
    EXPECT_EQ(renewed["username"], "alice");
    EXPECT_EQ(renewed["user"]["id"], alice.user_id);
    // A second refresh with the same token at once (another caller that raced the first) works.
    const auto raced = refresh(alice.refresh_token);
    ASSERT_EQ(raced.status, 200) << raced.body;
    EXPECT_EQ(read_profiles(raced.json()["access_token"]).status, 200);

    // Long after its first use, the old token is refused and the whole session ends.
    auto db = open_database();
    ASSERT_TRUE(db->run("UPDATE refresh_tokens SET used_at = used_at - 60000 WHERE token_hash = ?",
                        {token_hash(alice.refresh_token)}));
    const auto replayed = refresh(alice.refresh_token);
    EXPECT_EQ(replayed.status, 400);
    EXPECT_EQ(replayed.json()["message"], "Your session has ended. Sign in again.");
    EXPECT_EQ(refresh(renewed["refresh_token"]).status, 400);
    EXPECT_EQ(read_profiles(renewed["access_token"]).status, 401);
    EXPECT_EQ(refresh("not a token").status, 400);
}

TEST_P(AccountTest, SignOutEndsTheSessionAtOnce) {
    const Account alice = sign_up("alice");
    const auto out = request("POST", "/auth/v1/logout", alice.access_token);
    EXPECT_EQ(out.status, 204);
    EXPECT_EQ(read_profiles(alice.access_token).status, 401);
    EXPECT_EQ(refresh(alice.refresh_token).status, 400);
    // Another session of the same account goes on.
    const Account again = sign_in("alice");
    EXPECT_EQ(read_profiles(again.access_token).status, 200);
}

TEST_P(AccountTest, ExpiredTamperedAndForeignTokensAreRefused) {
    const Account alice = sign_up("alice");
    const auto claims = read_access_token(alice.access_token, secret());
    ASSERT_TRUE(claims);
    const std::int64_t now = now_ms() / 1000;
    AccessClaims expired = *claims;
    expired.issued_at = now - 7200;
    expired.expires_at = now - 1;
    const auto reply = read_profiles(sign_access_token(expired, secret()));
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.json()["message"], "Your session has expired. Sign in again.");

    AccessClaims other = *claims;
    other.user_id = sign_up("bob").user_id;
    const std::string forged_with_other_key = sign_access_token(other, "a key that is not the server's");
    std::string tampered = alice.access_token;
    tampered[tampered.find('.') + 5] ^= 1;
    const std::string header_none =
        base64url_encode(R"({"alg":"none","typ":"JWT"})") + alice.access_token.substr(alice.access_token.find('.'));
    for (const auto& token :
         {forged_with_other_key, tampered, header_none, std::string("garbage"), std::string(publishable_key)}) {
        const auto refused = read_profiles(token);
        EXPECT_EQ(refused.status, 401) << token;
    }
    EXPECT_EQ(read_profiles(alice.access_token).status, 200);
}

TEST_P(AccountTest, RequestsWithoutThePublishableKeyAreRefused) {
    const Account alice = sign_up("alice");
    Call call;
    call.target = "/rest/v1/profiles?select=disabled&limit=1";
    call.headers = {{"Authorization", "Bearer " + alice.access_token}};
    EXPECT_EQ(send_call(port(), call).status, 401);
    call.headers.emplace_back("apikey", "lk_publishable_someone_elses_key_00000000000000");
    EXPECT_EQ(send_call(port(), call).status, 401);
}

TEST_P(AccountTest, PasswordResetGoesThroughTheOutboxLinkOnce) {
    const Account alice = sign_up("alice");
    const std::string reset_address = LARKSPAN_RESET_ADDRESS;
    const std::string encoded = "https%3A%2F%2F" + reset_address.substr(8);
    auto foreign = request("POST", "/auth/v1/recover?redirect_to=https%3A%2F%2Fevil.example%2Freset", "",
                           Json{{"email", alice.email}}.dump());
    EXPECT_EQ(foreign.status, 400);
    EXPECT_TRUE(outbox_mails().empty());
    // An address without an account gets the same answer and no mail.
    EXPECT_EQ(
        request("POST", "/auth/v1/recover?redirect_to=" + encoded, "", Json{{"email", "x@example.org"}}.dump()).status,
        200);
    EXPECT_TRUE(outbox_mails().empty());

    ASSERT_EQ(
        request("POST", "/auth/v1/recover?redirect_to=" + encoded, "", Json{{"email", alice.email}}.dump()).status,
        200);
    const auto mails = outbox_mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(mails[0].find("To: alice@example.org"), std::string::npos);
    const std::string link = link_in(mails[0]);
    ASSERT_TRUE(link.starts_with(reset_address + "#token=")) << link;
    const std::string token = link.substr(link.find("#token=") + 7);

    const auto reset = reset_password(token, "new password");
    EXPECT_EQ(reset.status, 200) << reset.body;
    EXPECT_EQ(log_in("alice", "correct horse").json()["error"], "Wrong username or password.");
    EXPECT_EQ(sign_in("alice", "new password").user_id, alice.user_id);
    // The reset ended the sessions that were open, and the link works only once.
    EXPECT_EQ(read_profiles(alice.access_token).status, 401);
    const auto again = reset_password(token, "third password");
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.json()["message"], "This link has expired or was used already.");
}

TEST_P(AccountTest, FilesOfTheServerArePrivate) {
    sign_up("alice");
    struct stat info {};
    ASSERT_EQ(::stat((home_.path() / "larkspan-sync-server" / "server-secret").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((home_.path() / "larkspan-sync-server").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // No token or password reaches the log.
    const std::string log = server_->log();
    EXPECT_EQ(log.find("correct horse"), std::string::npos);
    EXPECT_EQ(log.find("eyJ"), std::string::npos);
}

TEST_P(AccountTest, SigtermEndsCleanlyWithEveryWriteKept) {
    const Account alice = sign_up("alice");
    const auto written =
        push_ip_entries(alice.access_token, R"([{"address":"10.0.0.1","label":"kept","deleted":false}])");
    ASSERT_EQ(written.status, 201) << written.body;
    EXPECT_EQ(server_->stop(), 0);
    server_ = start_server();
    const auto read = request("GET", ip_list, sign_in("alice").access_token);
    ASSERT_EQ(read.json().size(), 1u) << read.body;
    EXPECT_EQ(read.json()[0]["label"], "kept");
}

INSTANTIATE_TEST_SUITE_P(Engines, AccountTest, every_engine(), engine_name);

class ConfirmedAccountTest : public AccountTest {
protected:
    std::vector<std::string> server_arguments() override { return {"--confirm-email"}; }
};

TEST_P(ConfirmedAccountTest, SignUpWaitsForTheOutboxLink) {
    const auto reply = account_function(
        {{"action", "signup"}, {"username", "carol"}, {"email", "carol@example.org"}, {"password", "correct horse"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_FALSE(reply.json().contains("access_token"));
    EXPECT_EQ(reply.json()["username"], "carol");
    EXPECT_EQ(log_in("carol", "correct horse").json()["error"],
              "Confirm your email address first. Open the email we sent you.");

    const auto mails = outbox_mails();
    ASSERT_EQ(mails.size(), 1u);
    const std::string link = link_in(mails[0]);
    const std::string prefix = "http://127.0.0.1:" + std::to_string(port()) + "/auth/v1/verify?token=";
    ASSERT_TRUE(link.starts_with(prefix)) << link;
    Call open_link;
    open_link.target = link.substr(std::string("http://127.0.0.1:").size() + std::to_string(port()).size());
    const auto confirmed = send_call(port(), open_link);
    EXPECT_EQ(confirmed.status, 200);
    EXPECT_NE(confirmed.body.find("Email confirmed."), std::string::npos);
    EXPECT_FALSE(sign_in("carol").access_token.empty());
    EXPECT_EQ(send_call(port(), open_link).status, 400);
}

INSTANTIATE_TEST_SUITE_P(Engines, ConfirmedAccountTest, every_engine(), engine_name);

}  // namespace
}  // namespace lark::server::testing
