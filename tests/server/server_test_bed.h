#pragma once
// A fixture that runs the real server on one engine (SQLite, or a fresh database on the tests'
// PostgreSQL instance) and speaks to it as the page does.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "postgres_instance.h"
#include "server/database.h"
#include "server_process.h"

namespace lark::server::testing {

enum class TestEngine { sqlite, postgres };

std::string engine_name(const ::testing::TestParamInfo<TestEngine>& info);

struct Account {
    std::string user_id;
    std::string username;
    std::string email;
    std::string access_token;
    std::string refresh_token;
};

class ServerTestBed : public ::testing::TestWithParam<TestEngine> {
protected:
    void SetUp() override;

    // Starts (another) server process on the bed's database.
    std::unique_ptr<ServerProcess> start_server(std::vector<std::string> extra = {});
    // The first server, started by start_server().
    std::uint16_t port() const { return server_->port(); }

    // The page's request headers: apikey, bearer (the key when none given), JSON content type.
    HttpReply request(const std::string& method, const std::string& target, const std::string& bearer = "",
                      const std::string& body = "", std::vector<std::pair<std::string, std::string>> extra = {},
                      std::uint16_t on_port = 0);
    HttpReply account_function(const Json& body, const std::string& user_token = "");

    Account sign_up(const std::string& username, const std::string& password = "correct horse");
    Account sign_in(const std::string& username, const std::string& password = "correct horse");

    // Direct access to the database, for what a test must arrange behind the server's back.
    std::unique_ptr<DatabaseConnection> open_database();
    std::string secret() const;
    std::vector<std::string> outbox_mails() const;

    TemporaryFolder home_;
    std::string database_url_;
    std::unique_ptr<ServerProcess> server_;
};

// A bed whose server takes thousands of connections: room for 4,096 descriptors in the test and
// in the servers it starts, then the first server started.
class ManyConnectionsTestBed : public ServerTestBed {
protected:
    void SetUp() override {
        ServerTestBed::SetUp();
        if (IsSkipped()) return;
        allow_descriptors(4096);
        server_ = start_server();
    }
};

// The one link in a mail text.
std::string link_in(const std::string& mail);

}  // namespace lark::server::testing
