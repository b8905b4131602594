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

std::vector<std::string> limits(std::initializer_list<const char*> settings) {
    std::vector<std::string> arguments;
    for (const char* setting : settings) {
        arguments.emplace_back("--limit");
        arguments.emplace_back(setting);
    }
    return arguments;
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

HttpReply ServerTestBed::account_function(const Json& body, const std::string& user_token, std::uint16_t on_port) {
    std::vector<std::pair<std::string, std::string>> extra;
    if (!user_token.empty()) extra.emplace_back("x-user-token", user_token);
    return request("POST", "/functions/v1/account", "", body.dump(), extra, on_port);
}

HttpReply ServerTestBed::log_in(const std::string& username, const std::string& password, std::uint16_t on_port) {
    return account_function({{"action", "login"}, {"username", username}, {"password", password}}, "", on_port);
}

HttpReply ServerTestBed::refresh(const std::string& refresh_token, std::uint16_t on_port) {
    return request("POST", "/auth/v1/token?grant_type=refresh_token", "", Json{{"refresh_token", refresh_token}}.dump(),
                   {}, on_port);
}

HttpReply ServerTestBed::ask_reset(const std::string& email, std::uint16_t on_port) {
    return request("POST", "/auth/v1/recover?redirect_to=" + std::string(LARKSPAN_RESET_ADDRESS), "",
                   Json{{"email", email}}.dump(), {}, on_port);
}

HttpReply ServerTestBed::reset_password(const std::string& token, const std::string& password) {
    return request("POST", "/auth/v1/reset", "", Json{{"token", token}, {"password", password}}.dump());
}

HttpReply ServerTestBed::push_ip_entries(const std::string& token, const std::string& rows, std::uint16_t on_port) {
    return request("POST", "/rest/v1/ip_entries?on_conflict=user_id,address", token, rows, {{"Prefer", upsert}},
                   on_port);
}

HttpReply ServerTestBed::store_tunnel(const Account& who, const std::string& name, const std::string& body,
                                      std::uint16_t on_port) {
    const Json rows =
        Json::array({{{"name", name}, {"fingerprint", "f"}, {"body", body}, {"kind", "tunnel"}, {"deleted", false}}});
    return request("POST", "/rest/v1/sync_items?on_conflict=user_id,kind,name", who.access_token, rows.dump(),
                   {{"Prefer", upsert}}, on_port);
}

HttpReply ServerTestBed::share(const Account& who, const std::string& kind, const std::string& name,
                               const std::string& body) {
    const Json row = {{"kind", kind}, {"name", name}, {"body", body}, {"owner_name", who.username}};
    return request("POST", "/rest/v1/shared_items?on_conflict=owner_id,kind,name", who.access_token, row.dump(),
                   {{"Prefer", upsert}});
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
    const auto reply = log_in(username, password);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return account_from(reply);
}

std::unique_ptr<DatabaseConnection> ServerTestBed::open_database() {
    auto connection = GetParam() == TestEngine::postgres ? open_postgres(database_url_) : open_sqlite(database_url_);
    EXPECT_TRUE(connection) << connection.error();
    return connection ? std::move(*connection) : nullptr;
}

std::int64_t ServerTestBed::rows_in(const std::string& table) {
    auto db = open_database();
    auto rows = db->run("SELECT count(*) FROM " + table, {});
    return rows ? std::stoll(rows->rows[0][0].value_or("0")) : -1;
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
