// Row rules, as a table of requests against a server holding two accounts, an administrator and
// a disabled account: nobody reads or changes another account's rows, owners and times come
// from the token, only administrators change profiles and global filters.
#include "server_test_bed.h"

namespace lark::server::testing {
namespace {

class RowRulesTest : public StartedServerTestBed {
protected:
    std::vector<std::string> server_arguments() override { return {"--admin", "root"}; }
    void arrange() override {
        alice_ = sign_up("alice");
        bob_ = sign_up("bob");
        root_ = sign_up("root");
        carol_ = sign_up("carol");
        // Alice's rows in every table she may write.
        ASSERT_EQ(write(alice_, "POST", "/rest/v1/ip_entries?on_conflict=user_id,address",
                        R"([{"address":"192.0.2.1","label":"alice's","deleted":false}])", upsert),
                  201);
        ASSERT_EQ(write(alice_, "POST", "/rest/v1/sync_items?on_conflict=user_id,kind,name",
                        R"([{"name":"home","fingerprint":"f1","body":"[Interface]","kind":"tunnel","deleted":false}])",
                        upsert),
                  201);
        ASSERT_EQ(write(alice_, "POST", "/rest/v1/shared_items?on_conflict=owner_id,kind,name",
                        R"({"kind":"tunnel","name":"home","body":"[Interface]","owner_name":"alice"})", upsert),
                  201);
        ASSERT_EQ(
            write(root_, "POST", "/rest/v1/global_filters", R"({"name":"Block","body":"{}","enabled":true})", minimal),
            201);
        filter_id_ =
            get(alice_,
                "/rest/v1/global_filters?deleted=eq.false&select=id,name,body,enabled&order=created_at.asc&limit=200")
                .json()[0]["id"];
        ASSERT_EQ(
            write(alice_, "POST", "/rest/v1/global_filter_overrides?on_conflict=user_id,filter_id",
                  Json{{"user_id", alice_.user_id}, {"filter_id", filter_id_}, {"enabled", false}}.dump(), upsert),
            201);
        shared_id_ = get(alice_, shared_list).json()[0]["id"];
        ASSERT_EQ(
            write(root_, "PATCH", "/rest/v1/profiles?user_id=eq." + carol_.user_id, R"({"disabled":true})", minimal),
            204);
    }

    int write(const Account& who, const std::string& method, const std::string& target, const std::string& body,
              const std::string& prefer = "") {
        std::vector<std::pair<std::string, std::string>> extra;
        if (!prefer.empty()) extra.emplace_back("Prefer", prefer);
        return request(method, target, who.access_token, body, extra).status;
    }
    HttpReply get(const Account& who, const std::string& target) { return request("GET", target, who.access_token); }

    // Alice's rows, read as Alice, in one text.
    std::string alices_rows() {
        return get(alice_, ip_list).body + get(alice_, tunnel_list).body + get(alice_, shared_list).body +
               get(alice_, override_list).body;
    }

    static constexpr const char* override_list = "/rest/v1/global_filter_overrides?select=filter_id,enabled&limit=1000";
    static constexpr const char* profile_list =
        "/rest/v1/profiles?select=user_id,username,is_admin,disabled,created_at&order=created_at.asc&limit=1000";

    Account alice_, bob_, root_, carol_;
    std::string filter_id_, shared_id_;
};

TEST_P(RowRulesTest, TheSecondAccountCanReadChangeOrDeleteNoneOfTheFirstAccountsRows) {
    const std::string before = alices_rows();
    struct Case {
        const char* what;
        std::string method, target, body, prefer;
        int status;
    };
    const std::vector<Case> cases = {
        {"forged user_id on an IP row", "POST", "/rest/v1/ip_entries?on_conflict=user_id,address",
         Json::array({{{"address", "192.0.2.1"}, {"label", "bob's"}, {"user_id", alice_.user_id}}}).dump(), upsert,
         403},
        {"mark Alice's IP row deleted", "PATCH", "/rest/v1/ip_entries?address=eq.192.0.2.1", R"({"deleted":true})",
         minimal, 204},
        {"filter by Alice's user_id", "GET",
         "/rest/v1/ip_entries?select=address,label,updated_at,deleted&limit=10000&user_id=eq." + alice_.user_id, "", "",
         400},
        {"forged user_id on a tunnel row", "POST", "/rest/v1/sync_items?on_conflict=user_id,kind,name",
         Json::array(
             {{{"name", "home"}, {"fingerprint", "x"}, {"body", "x"}, {"kind", "tunnel"}, {"user_id", alice_.user_id}}})
             .dump(),
         upsert, 403},
        {"mark Alice's tunnel row deleted", "PATCH", "/rest/v1/sync_items?kind=eq.tunnel&name=eq.home",
         R"({"deleted":true,"body":""})", minimal, 204},
        {"share under Alice's owner_id", "POST", "/rest/v1/shared_items?on_conflict=owner_id,kind,name",
         Json{{"kind", "tunnel"},
              {"name", "home"},
              {"body", "evil"},
              {"owner_name", "alice"},
              {"owner_id", alice_.user_id}}
             .dump(),
         upsert, 403},
        {"unshare Alice's row by owner", "DELETE",
         "/rest/v1/shared_items?owner_id=eq." + alice_.user_id + "&kind=eq.tunnel&name=eq.home", "", "", 403},
        {"remove Alice's shared row by id", "DELETE", "/rest/v1/shared_items?id=eq." + shared_id_, "", "", 403},
        {"forged user_id on an override", "POST", "/rest/v1/global_filter_overrides?on_conflict=user_id,filter_id",
         Json{{"user_id", alice_.user_id}, {"filter_id", filter_id_}, {"enabled", true}}.dump(), upsert, 403},
        {"make itself administrator", "PATCH", "/rest/v1/profiles?user_id=eq." + bob_.user_id, R"({"is_admin":true})",
         minimal, 403},
        {"enable the disabled account", "PATCH", "/rest/v1/profiles?user_id=eq." + carol_.user_id,
         R"({"disabled":false})", minimal, 403},
        {"publish a global filter", "POST", "/rest/v1/global_filters", R"({"name":"Mine","body":"{}","enabled":true})",
         minimal, 403},
        {"change a global filter", "PATCH", "/rest/v1/global_filters?id=eq." + filter_id_, R"({"enabled":false})",
         minimal, 403},
        {"retire a global filter", "PATCH", "/rest/v1/global_filters?id=eq." + filter_id_, R"({"deleted":true})",
         minimal, 403},
        {"set a row's time", "POST", "/rest/v1/ip_entries?on_conflict=user_id,address",
         R"([{"address":"198.51.100.1","label":"x","updated_at":"2100-01-01T00:00:00.000Z"}])", upsert, 400},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> extra;
        if (!c.prefer.empty()) extra.emplace_back("Prefer", c.prefer);
        const auto reply = request(c.method, c.target, bob_.access_token, c.body, extra);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    }
    // Reads show Bob nothing of Alice's.
    EXPECT_EQ(get(bob_, ip_list).body, "[]");
    EXPECT_EQ(get(bob_, tunnel_list).body, "[]");
    EXPECT_EQ(get(bob_, override_list).body, "[]");
    const Json profiles = get(bob_, profile_list).json();
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0]["user_id"], bob_.user_id);
    EXPECT_EQ(get(bob_, "/rest/v1/profiles?select=is_admin&limit=1").body, R"([{"is_admin":false}])");
    // Shared rows are for every account to read.
    EXPECT_EQ(get(bob_, shared_list).json().size(), 1u);

    EXPECT_EQ(alices_rows(), before);
}

TEST_P(RowRulesTest, OwnersAndTimesComeFromTheServer) {
    ASSERT_EQ(write(bob_, "POST", "/rest/v1/shared_items?on_conflict=owner_id,kind,name",
                    R"({"kind":"filter","name":"Mine","body":"{}","owner_name":"alice"})", upsert),
              201);
    const Json rows = get(bob_, shared_list).json();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["owner_id"], bob_.user_id);
    EXPECT_EQ(rows[0]["owner_name"], "bob");
    // A second write of the same row always moves its time on.
    const std::string first_time = get(alice_, ip_list).json()[0]["updated_at"];
    ASSERT_EQ(write(alice_, "PATCH", "/rest/v1/ip_entries?address=eq.192.0.2.1", R"({"deleted":true})", minimal), 204);
    const Json after = get(alice_, ip_list).json()[0];
    EXPECT_GT(after["updated_at"].get<std::string>(), first_time);
    EXPECT_EQ(after["deleted"], true);
}

TEST_P(RowRulesTest, AnAdministratorReadsEveryProfileAndManagesSharedRowsAndGlobalFilters) {
    const Json profiles = get(root_, profile_list).json();
    ASSERT_EQ(profiles.size(), 4u);
    EXPECT_EQ(profiles[0]["username"], "alice");
    EXPECT_EQ(profiles[2]["is_admin"], true);
    EXPECT_EQ(profiles[3]["disabled"], true);
    // The one-row flag reads give the caller's own row first.
    EXPECT_EQ(get(root_, "/rest/v1/profiles?select=is_admin&limit=1").body, R"([{"is_admin":true}])");
    EXPECT_EQ(write(root_, "PATCH", "/rest/v1/global_filters?id=eq." + filter_id_,
                    R"({"name":"Blocked","body":"{}","enabled":false})", minimal),
              204);
    EXPECT_EQ(
        get(bob_, "/rest/v1/global_filters?deleted=eq.false&select=id,name,body,enabled&order=created_at.asc&limit=200")
            .json()[0]["name"],
        "Blocked");
    EXPECT_EQ(write(root_, "DELETE", "/rest/v1/shared_items?id=eq." + shared_id_, ""), 204);
    EXPECT_EQ(get(bob_, shared_list).body, "[]");
    EXPECT_EQ(write(root_, "PATCH", "/rest/v1/global_filters?id=eq." + filter_id_, R"({"deleted":true})", minimal),
              204);
    EXPECT_EQ(
        get(bob_, "/rest/v1/global_filters?deleted=eq.false&select=id,name,body,enabled&order=created_at.asc&limit=200")
            .body,
        "[]");
    // Alice's override of the retired filter stays.
    EXPECT_EQ(get(alice_, override_list).json().size(), 1u);
}

TEST_P(RowRulesTest, TheTokenOfAnEndedSessionReadsNoRowsAndWritesNone) {
    const Account second = sign_in("alice");
    ASSERT_EQ(request("POST", "/auth/v1/logout", second.access_token).status, 204);
    for (const auto* target : {ip_list, tunnel_list, shared_list, override_list}) {
        const auto reply = get(second, target);
        EXPECT_EQ(reply.status, 401) << target;
        EXPECT_EQ(reply.json()["message"], "Your session has ended. Sign in again.") << target;
    }
    EXPECT_EQ(write(second, "POST", "/rest/v1/ip_entries?on_conflict=user_id,address",
                    R"([{"address":"9.9.9.9","label":"after sign-out"}])", upsert),
              401);
    // The other session of the same account reads on.
    EXPECT_EQ(get(alice_, ip_list).json().size(), 1u);
    EXPECT_EQ(get(alice_, tunnel_list).json().size(), 1u);
}

TEST_P(RowRulesTest, ADisabledAccountReadsOnlyItsOwnProfileRow) {
    EXPECT_EQ(get(carol_, "/rest/v1/profiles?select=disabled&limit=1").body, R"([{"disabled":true}])");
    EXPECT_EQ(get(carol_, profile_list).json().size(), 1u);
    for (const auto* target : {ip_list, tunnel_list, shared_list, override_list}) {
        const auto reply = get(carol_, target);
        EXPECT_EQ(reply.status, 403) << target;
        EXPECT_EQ(reply.json()["message"], "This account has been disabled.");
    }
    EXPECT_EQ(write(carol_, "POST", "/rest/v1/ip_entries?on_conflict=user_id,address",
                    R"([{"address":"1.1.1.1","label":""}])", upsert),
              403);
    EXPECT_EQ(
        account_function({{"action", "login"}, {"username", "carol"}, {"password", "correct horse"}}).json()["error"],
        "This account has been disabled.");
    const auto refreshed = request("POST", "/auth/v1/token?grant_type=refresh_token", "",
                                   Json{{"refresh_token", carol_.refresh_token}}.dump());
    EXPECT_EQ(refreshed.status, 400);
    EXPECT_EQ(refreshed.json()["message"], "This account has been disabled.");
    // Enabled again, the account works again.
    ASSERT_EQ(write(root_, "PATCH", "/rest/v1/profiles?user_id=eq." + carol_.user_id, R"({"disabled":false})", minimal),
              204);
    // Nothing of the refused push was kept.
    EXPECT_EQ(get(carol_, ip_list).body, "[]");
}

TEST_P(RowRulesTest, FlagReadsThatNameAnAccountGiveThatAccountsRowWithinTheRowRules) {
    const auto flag = [&](const Account& who, const char* column, const std::string& user_id) {
        return get(who, std::string("/rest/v1/profiles?select=") + column + "&user_id=eq." + user_id + "&limit=1").body;
    };
    struct Case {
        const char* what;
        const Account& who;
        const char* column;
        const Account& named;
        const char* body;
    };
    const std::vector<Case> cases = {
        {"an administrator's own flag", root_, "is_admin", root_, R"([{"is_admin":true}])"},
        {"an administrator reads another account", root_, "disabled", carol_, R"([{"disabled":true}])"},
        {"an administrator reads another's admin flag", root_, "is_admin", alice_, R"([{"is_admin":false}])"},
        {"an account's own flag", alice_, "is_admin", alice_, R"([{"is_admin":false}])"},
        {"an account names another", alice_, "is_admin", root_, "[]"},
        {"a disabled account's own flag", carol_, "disabled", carol_, R"([{"disabled":true}])"},
        {"a disabled account names another", carol_, "disabled", alice_, "[]"},
    };
    for (const auto& c : cases) EXPECT_EQ(flag(c.who, c.column, c.named.user_id), c.body) << c.what;
    EXPECT_EQ(get(alice_, "/rest/v1/profiles?select=is_admin&user_id=neq.x&limit=1").status, 400);
    EXPECT_EQ(get(alice_, "/rest/v1/profiles?select=is_admin&user_id=eq.&limit=1").body, "[]");
}

TEST_P(RowRulesTest, QueryFormsThePageNeverSendsAreRefused) {
    struct Case {
        std::string method, target, body, prefer;
    };
    const std::vector<Case> cases = {
        {"GET", "/rest/v1/ip_entries?select=*&limit=10", "", ""},
        {"GET", "/rest/v1/ip_entries?select=address,label,updated_at,deleted", "", ""},
        {"GET", "/rest/v1/ip_entries?select=address,label,updated_at,deleted&limit=10001", "", ""},
        {"GET", "/rest/v1/ip_entries?select=address,label,updated_at,deleted&limit=10&limit=10", "", ""},
        {"GET", "/rest/v1/sync_items?kind=neq.tunnel&select=name,fingerprint,body,updated_at,deleted&limit=1000", "",
         ""},
        {"GET", "/rest/v1/sync_items?kind=eq.other&select=name,fingerprint,body,updated_at,deleted&limit=1000", "", ""},
        {"GET",
         "/rest/v1/shared_items?select=id,owner_id,owner_name,kind,name,body,updated_at&order=name.asc&limit=500", "",
         ""},
        {"GET", "/rest/v1/global_filters?select=id,name,body,enabled&order=created_at.asc&limit=200", "", ""},
        {"GET", "/rest/v1/profiles?select=username&limit=1", "", ""},
        {"GET",
         "/rest/v1/"
         "profiles?select=user_id,username,is_admin,disabled,created_at&order=created_at.asc&limit=1000&user_id=eq.x",
         "", ""},
        {"POST", "/rest/v1/ip_entries?on_conflict=address", R"([{"address":"1.1.1.1"}])", upsert},
        {"POST", "/rest/v1/ip_entries?on_conflict=user_id,address", R"([{"address":"1.1.1.1"}])", ""},
        {"POST", "/rest/v1/ip_entries?on_conflict=user_id,address", R"([{"address":"1.1.1.1","colour":"red"}])",
         upsert},
        {"POST", "/rest/v1/ip_entries?on_conflict=user_id,address", R"([{"address":"1.1.1.1","label":"\u0000"}])",
         upsert},
        {"POST", "/rest/v1/ip_entries?on_conflict=user_id,address", R"([{"address":"1.1.1.1"})", upsert},
        {"PATCH", "/rest/v1/ip_entries", R"({"deleted":true})", minimal},
        {"PATCH", "/rest/v1/ip_entries?address=like.*", R"({"deleted":true})", minimal},
        {"DELETE", "/rest/v1/ip_entries?address=eq.192.0.2.1", "", ""},
        {"DELETE", "/rest/v1/shared_items", "", ""},
        {"GET", "/rest/v1/ip_entries?select=address,label,updated_at,deleted&limit=1%zz", "", ""},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> extra;
        if (!c.prefer.empty()) extra.emplace_back("Prefer", c.prefer);
        const auto reply = request(c.method, c.target, alice_.access_token, c.body, extra);
        EXPECT_TRUE(reply.status == 400 || reply.status == 405) << c.method << " " << c.target << ": " << reply.status;
        EXPECT_TRUE(reply.json().contains("message")) << c.target;
    }
    EXPECT_EQ(request("GET", "/rest/v1/accounts?select=password_hash&limit=1", alice_.access_token).status, 404);
    EXPECT_EQ(get(alice_, ip_list).json().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Engines, RowRulesTest, every_engine(), engine_name);

}  // namespace
}  // namespace lark::server::testing
