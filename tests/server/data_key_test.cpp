// The data key that seals the tunnel texts and shared bodies goes with its database: a server
// whose key is missing or another one must not start on a database that holds sealed texts, nor
// make a new key for it, nor seal texts under a second key.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "server/secrets.h"
#include "server_test_bed.h"

namespace lark::server::testing {
namespace {

constexpr const char* tunnel_text = "[Interface]\nPrivateKey = aGVsbG8gdGhlcmUgdGhpcyBpcyBhIHRlc3Qga2V5IQ==\n";

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class DataKeyTest : public StartedServerTestBed {
protected:
    void arrange() override { key_path_ = home_.path() / "larkspan-sync-server" / "data-key"; }
    std::vector<std::string> arguments(const std::filesystem::path& home) const {
        return {"--database", database_url_, "--outbox", (home / "outbox").string()};
    }
    // A server on the bed's database with the data folder of `home`; it may fail to start.
    std::unique_ptr<ServerProcess> try_server(const std::filesystem::path& home) {
        return std::make_unique<ServerProcess>(home, arguments(home));
    }
    std::filesystem::path key_path_;
};

TEST_P(DataKeyTest, AMissingOrOtherKeyStopsTheStartAndTheRightOneOpensEverything) {
    const Account alice = sign_up("alice");
    ASSERT_EQ(store_tunnel(alice, "home", tunnel_text).status, 201);
    ASSERT_EQ(share(alice, "tunnel", "home", tunnel_text).status, 201);
    server_->stop();
    const std::string key = file_text(key_path_);
    ASSERT_FALSE(key.empty());

    // The key moved away: no start, and no new key in its place.
    std::filesystem::rename(key_path_, home_.path() / "data-key.moved");
    {
        const auto refused = try_server(home_.path());
        EXPECT_FALSE(refused->started());
        EXPECT_NE(refused->log().find("is missing, but the database holds texts sealed with a data key"),
                  std::string::npos)
            << refused->log();
    }
    EXPECT_FALSE(std::filesystem::exists(key_path_));

    // Another key in its place: no start either, and the file is left as it is.
    const std::string other = base64url_encode(random_bytes(32));
    write_text(key_path_, other);
    {
        const auto refused = try_server(home_.path());
        EXPECT_FALSE(refused->started());
        EXPECT_NE(refused->log().find("is not the one the database's texts are sealed with"), std::string::npos)
            << refused->log();
    }
    EXPECT_EQ(file_text(key_path_), other);

    // The right key back: every sealed text opens.
    write_text(key_path_, key);
    server_ = start_server();
    ASSERT_TRUE(server_->started());
    const Account again = sign_in("alice");
    const auto listing = request("GET", tunnel_list, again.access_token);
    ASSERT_EQ(listing.status, 200) << listing.body;
    EXPECT_EQ(listing.json()[0]["body"], tunnel_text);
    const auto shared = request("GET", shared_list, again.access_token);
    ASSERT_EQ(shared.status, 200) << shared.body;
    EXPECT_EQ(shared.json()[0]["body"], tunnel_text);
}

TEST_P(DataKeyTest, ASecondServerWithAnotherDataFolderDoesNotStartOnASealedDatabase) {
    const Account alice = sign_up("alice");
    ASSERT_EQ(store_tunnel(alice, "home", tunnel_text).status, 201);
    TemporaryFolder other_home;
    const auto second = try_server(other_home.path());
    EXPECT_FALSE(second->started());
    EXPECT_NE(second->log().find("is missing, but the database holds texts sealed with a data key"), std::string::npos)
        << second->log();
    EXPECT_FALSE(std::filesystem::exists(other_home.path() / "larkspan-sync-server" / "data-key"));
    // The first server goes on as before.
    EXPECT_EQ(request("GET", tunnel_list, alice.access_token).json()[0]["body"], tunnel_text);
}

TEST_P(DataKeyTest, TwoKeysOnADatabaseWithoutSealedTextsLeaveTheFirstSealedTextsKeyTheOnlyOne) {
    // Both start: nothing is sealed yet. The first sealed text binds the database to its key, and
    // the other server refuses to seal under its own.
    // The second shares the token secret (so the account's tokens hold on both), not the data key.
    TemporaryFolder other_home;
    std::filesystem::create_directories(other_home.path() / "larkspan-sync-server");
    std::filesystem::copy_file(home_.path() / "larkspan-sync-server" / "server-secret",
                               other_home.path() / "larkspan-sync-server" / "server-secret");
    const auto second = try_server(other_home.path());
    ASSERT_TRUE(second->started()) << second->log();
    const Account alice = sign_up("alice");
    ASSERT_EQ(store_tunnel(alice, "home", tunnel_text).status, 201);
    const auto refused = store_tunnel(alice, "work", tunnel_text, second->port());
    EXPECT_EQ(refused.status, 500);
    EXPECT_NE(second->log().find("sealed with another data key"), std::string::npos) << second->log();
    const Json rows = request("GET", tunnel_list, alice.access_token).json();
    ASSERT_EQ(rows.size(), 1u) << rows.dump();
    EXPECT_EQ(rows[0]["name"], "home");
    EXPECT_EQ(rows[0]["body"], tunnel_text);
}

TEST_P(DataKeyTest, ADatabaseSealedBeforeTheCheckWasKeptIsCheckedAgainstItsTexts) {
    const Account alice = sign_up("alice");
    ASSERT_EQ(store_tunnel(alice, "home", tunnel_text).status, 201);
    server_->stop();
    {
        auto db = open_database();
        ASSERT_TRUE(db->run("DELETE FROM data_key_check", {}));
    }
    const std::string key = file_text(key_path_);
    write_text(key_path_, base64url_encode(random_bytes(32)));
    {
        const auto refused = try_server(home_.path());
        EXPECT_FALSE(refused->started());
        EXPECT_NE(refused->log().find("is not the one the database's texts are sealed with"), std::string::npos)
            << refused->log();
    }
    write_text(key_path_, key);
    server_ = start_server();
    ASSERT_TRUE(server_->started());
    auto db = open_database();
    const auto check = db->run("SELECT count(*) FROM data_key_check", {});
    ASSERT_TRUE(check);
    EXPECT_EQ(check->rows[0][0], "1");
}

INSTANTIATE_TEST_SUITE_P(Engines, DataKeyTest, every_engine(), engine_name);

}  // namespace
}  // namespace lark::server::testing
