#include "server_test_bed.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace lark::server::testing {

std::string engine_name(const ::testing::TestParamInfo<TestEngine>& info) {
    return info.param == TestEngine::sqlite ? "SQLite" : "PostgreSQL";
}

void ServerTestBed::SetUp() {
    if (GetParam() == TestEngine::postgres) {
        auto* instance = PostgresInstance::shared();
        if (!instance) GTEST_SKIP() << "PostgreSQL runs skipped: " << PostgresInstance::why();
        auto url = instance->fresh_database();
        ASSERT_TRUE(url) << "no fresh PostgreSQL database";
        database_url_ = *url;
    } else {
        database_url_ = (home_.path() / "sync.sqlite3").string();
    }
}

std::unique_ptr<ServerProcess> ServerTestBed::start_server(std::vector<std::string> extra) {
    std::vector<std::string> arguments = {"--database", database_url_, "--outbox", (home_.path() / "outbox").string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto process = std::make_unique<ServerProcess>(home_.path(), arguments);
    EXPECT_TRUE(process->started()) << process->log();
    return process;
}

HttpReply ServerTestBed::request(const std::string& method, const std::string& target, const std::string& bearer,
                                 const std::string& body, std::vector<std::pair<std::string, std::string>> extra,
                                 std::uint16_t on_port) {
    Call call;
    call.method = method;
    call.target = target;
    call.body = body;
    call.headers = {{"apikey", publishable_key},
                    {"Authorization", "Bearer " + (bearer.empty() ? std::string(publishable_key) : bearer)},
                    {"Content-Type", "application/json"}};
    for (auto& header : extra) call.headers.push_back(std::move(header));
    return send_call(on_port ? on_port : port(), call);
}

HttpReply ServerTestBed::account_function(const Json& body, const std::string& user_token) {
    std::vector<std::pair<std::string, std::string>> extra;
    if (!user_token.empty()) extra.emplace_back("x-user-token", user_token);
    return request("POST", "/functions/v1/account", "", body.dump(), extra);
}

namespace {
Account account_from(const HttpReply& reply) {
    const Json body = reply.json();
    Account account;
    if (!body.is_object() || !body.contains("access_token")) return account;
    account.user_id = body["user"]["id"];
    account.email = body["user"]["email"];
    account.username = body["username"];
    account.access_token = body["access_token"];
    account.refresh_token = body["refresh_token"];
    return account;
}
}  // namespace

Account ServerTestBed::sign_up(const std::string& username, const std::string& password) {
    const auto reply = account_function(
        {{"action", "signup"}, {"username", username}, {"email", username + "@example.org"}, {"password", password}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return account_from(reply);
}

Account ServerTestBed::sign_in(const std::string& username, const std::string& password) {
    const auto reply = account_function({{"action", "login"}, {"username", username}, {"password", password}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return account_from(reply);
}

std::unique_ptr<DatabaseConnection> ServerTestBed::open_database() {
    auto connection = GetParam() == TestEngine::postgres ? open_postgres(database_url_) : open_sqlite(database_url_);
    EXPECT_TRUE(connection) << connection.error();
    return connection ? std::move(*connection) : nullptr;
}

std::string ServerTestBed::secret() const {
    std::ifstream in(home_.path() / "larkspan-sync-server" / "server-secret");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> ServerTestBed::outbox_mails() const {
    std::vector<std::filesystem::path> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(home_.path() / "outbox", ignored))
        if (entry.path().extension() == ".eml") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> mails;
    for (const auto& file : files) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        mails.push_back(text.str());
    }
    return mails;
}

std::string link_in(const std::string& mail) {
    std::smatch match;
    static const std::regex link(R"(https?://[^\s]+)");
    return std::regex_search(mail, match, link) ? match.str() : std::string();
}

}  // namespace lark::server::testing
