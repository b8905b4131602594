#pragma once
// A fixture that runs the real server on one engine (SQLite, or a fresh database on the tests'
// PostgreSQL instance) and speaks to it as the page does.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "postgres_instance.h"
#include "server/database.h"
#include "server_process.h"

namespace lark::server::testing {

enum class TestEngine { sqlite, postgres };

std::string engine_name(const ::testing::TestParamInfo<TestEngine>& info);
// The engines a suite runs on when it runs on both, for INSTANTIATE_TEST_SUITE_P.
inline auto every_engine() { return ::testing::Values(TestEngine::sqlite, TestEngine::postgres); }

// The Prefer values the page sends with its writes.
inline constexpr const char* upsert = "resolution=merge-duplicates,return=minimal";
inline constexpr const char* minimal = "return=minimal";

// The page's reads of an account's IP list, its tunnels and the shared rows.
inline constexpr const char* ip_list = "/rest/v1/ip_entries?select=address,label,updated_at,deleted&limit=10000";
inline constexpr const char* tunnel_list =
    "/rest/v1/sync_items?kind=eq.tunnel&select=name,fingerprint,body,updated_at,deleted&limit=1000";
inline constexpr const char* shared_list =
    "/rest/v1/shared_items?select=id,owner_id,owner_name,kind,name,body,updated_at&order=updated_at.desc&limit=500";

// The server's arguments for these limits, each given as "name=value".
std::vector<std::string> limits(std::initializer_list<const char*> settings);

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
    HttpReply account_function(const Json& body, const std::string& user_token = "", std::uint16_t on_port = 0);

    Account sign_up(const std::string& username, const std::string& password = "correct horse");
    Account sign_in(const std::string& username, const std::string& password = "correct horse");

    // The page's calls, whatever they are answered: a sign-in, a token refresh and a reset mail
    // asked for (to the reset page the server allows).
    HttpReply log_in(const std::string& username, const std::string& password, std::uint16_t on_port = 0);
    HttpReply refresh(const std::string& refresh_token, std::uint16_t on_port = 0);
    HttpReply ask_reset(const std::string& email, std::uint16_t on_port = 0);
    HttpReply reset_password(const std::string& token, const std::string& password);
    // The page's writes: rows of the IP list (a JSON array), one tunnel, one shared row under the
    // writer's name.
    HttpReply push_ip_entries(const std::string& token, const std::string& rows, std::uint16_t on_port = 0);
    HttpReply store_tunnel(const Account& who, const std::string& name, const std::string& body,
                           std::uint16_t on_port = 0);
    HttpReply share(const Account& who, const std::string& kind, const std::string& name, const std::string& body);

    // Direct access to the database, for what a test must arrange behind the server's back.
    std::unique_ptr<DatabaseConnection> open_database();
    // How many rows the table holds; -1 when it cannot be read.
    std::int64_t rows_in(const std::string& table);
    std::string secret() const;
    std::vector<std::string> outbox_mails() const;

    TemporaryFolder home_;
    std::string database_url_;
    std::unique_ptr<ServerProcess> server_;
};

// A bed whose first server is started before each test with the fixture's arguments; then the
// fixture arranges what its tests share (accounts, rows) against it.
class StartedServerTestBed : public ServerTestBed {
protected:
    void SetUp() override {
        ServerTestBed::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        server_ = start_server(server_arguments());
        arrange();
    }
    virtual std::vector<std::string> server_arguments() { return {}; }
    virtual void arrange() {}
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
