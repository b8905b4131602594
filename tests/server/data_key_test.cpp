// The data key that seals the tunnel texts and shared bodies goes with its database: a server
// whose key is missing or another one must not start on a database that holds sealed texts, nor
// make a new key for it, nor seal texts under a second key.
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/base64.h"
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

// A text sealed as servers sealed them before seals were bound to their rows: "sealed1:" and the
// base64 of nonce, AES-256-GCM ciphertext and tag, with no associated data.
std::string sealed_unbound(const std::string& text, const std::string& key) {
    const std::string nonce = random_bytes(12);
    std::string out = nonce + std::string(text.size() + 16, '\0');
    auto* cipher_text = reinterpret_cast<unsigned char*>(out.data()) + nonce.size();
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                  EVP_CIPHER_CTX_free);
    int written = 0, final_written = 0;
    EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(nonce.data()));
    EVP_EncryptUpdate(context.get(), cipher_text, &written, reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
    EVP_EncryptFinal_ex(context.get(), cipher_text + written, &final_written);
    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, 16, cipher_text + text.size());
    return "sealed1:" + base64_encode(out);
}

// Whoever can write the database can move rows' texts, but a sealed text opens only in the row
// and account it was sealed for, and a text in clear is not served where a sealed one belongs.
TEST_P(DataKeyTest, ASealedTextMovedToAnotherRowOrAccountDoesNotOpenThere) {
    const Account alice = sign_up("alice");
    const Account bob = sign_up("bob");
    const std::string bobs_text = "[Interface]\nPrivateKey = Ym9iIGhhcyBoaXMgb3duIGtleSBoZXJlIGFuZCBub3cu\n";
    ASSERT_EQ(store_tunnel(alice, "home", tunnel_text).status, 201);
    ASSERT_EQ(store_tunnel(alice, "office", tunnel_text).status, 201);
    ASSERT_EQ(store_tunnel(bob, "home", bobs_text).status, 201);
    ASSERT_EQ(share(alice, "tunnel", "home", tunnel_text).status, 201);
    ASSERT_EQ(share(bob, "tunnel", "home", bobs_text).status, 201);
    const auto bobs_tunnels = [&] { return request("GET", tunnel_list, bob.access_token); };
    ASSERT_EQ(bobs_tunnels().json()[0]["body"], bobs_text);
    auto db = open_database();
    const auto body_of = [&](const std::string& table, const std::string& owner_column, const Account& who,
                             const std::string& name) {
        const auto found =
            db->run("SELECT body FROM " + table + " WHERE " + owner_column + " = ? AND name = ?", {who.user_id, name});
        return found && !found->rows.empty() ? found->rows[0][0].value_or("") : std::string();
    };

    // Alice's sealed tunnel put in Bob's row: Bob's listing fails rather than serve it.
    ASSERT_TRUE(db->run("UPDATE sync_items SET body = ? WHERE user_id = ?",
                        {body_of("sync_items", "user_id", alice, "home"), bob.user_id}));
    auto moved = bobs_tunnels();
    EXPECT_EQ(moved.status, 500);
    EXPECT_EQ(moved.body.find("PrivateKey"), std::string::npos) << moved.body;
    // Her "office" text put in her own "home" row does not open there either.
    ASSERT_TRUE(db->run("UPDATE sync_items SET body = ? WHERE user_id = ? AND name = 'home'",
                        {body_of("sync_items", "user_id", alice, "office"), alice.user_id}));
    EXPECT_EQ(request("GET", tunnel_list, alice.access_token).status, 500);
    // A text in clear where a sealed one belongs is not served.
    ASSERT_TRUE(db->run("UPDATE sync_items SET body = 'planted' WHERE user_id = ?", {bob.user_id}));
    moved = bobs_tunnels();
    EXPECT_EQ(moved.status, 500);
    EXPECT_EQ(moved.body.find("planted"), std::string::npos) << moved.body;

    // A shared body moved from Alice's row to Bob's: the listing does not pass it off as his.
    ASSERT_TRUE(db->run("UPDATE shared_items SET body = ? WHERE owner_id = ?",
                        {body_of("shared_items", "owner_id", alice, "home"), bob.user_id}));
    const auto shared = request("GET", shared_list, alice.access_token);
    EXPECT_EQ(shared.status, 500);
    EXPECT_EQ(shared.body.find("PrivateKey"), std::string::npos) << shared.body;
}

// Texts stored before seals were bound (or before sealing began, in clear) are read as they were
// and sealed bound to their rows at the next start.
TEST_P(DataKeyTest, TextsSealedUnboundOrKeptInClearBeforeStayReadableAndAreSealedBoundAtStart) {
    const Account alice = sign_up("alice");
    const Account bob = sign_up("bob");
    ASSERT_EQ(store_tunnel(alice, "home", "placeholder").status, 201);
    ASSERT_EQ(store_tunnel(bob, "home", "placeholder").status, 201);
    ASSERT_EQ(share(alice, "tunnel", "home", "placeholder").status, 201);
    server_->stop();
    const auto key = base64url_decode(file_text(key_path_));
    ASSERT_TRUE(key);
    {
        auto db = open_database();
        ASSERT_TRUE(db->run("UPDATE sync_items SET body = ? WHERE user_id = ?",
                            {sealed_unbound(tunnel_text, *key), alice.user_id}));
        ASSERT_TRUE(db->run("UPDATE sync_items SET body = 'kept in clear' WHERE user_id = ?", {bob.user_id}));
        ASSERT_TRUE(db->run("UPDATE shared_items SET body = ?", {sealed_unbound(tunnel_text, *key)}));
    }
    server_ = start_server();
    ASSERT_TRUE(server_->started());
    const Account alice_again = sign_in("alice");
    const Account bob_again = sign_in("bob");
    EXPECT_EQ(request("GET", tunnel_list, alice_again.access_token).json()[0]["body"], tunnel_text);
    EXPECT_EQ(request("GET", tunnel_list, bob_again.access_token).json()[0]["body"], "kept in clear");
    EXPECT_EQ(request("GET", shared_list, bob_again.access_token).json()[0]["body"], tunnel_text);
    auto db = open_database();
    const auto unbound = db->run(
        "SELECT (SELECT count(*) FROM sync_items WHERE body NOT LIKE 'sealed2:%')"
        " + (SELECT count(*) FROM shared_items WHERE body NOT LIKE 'sealed2:%')",
        {});
    ASSERT_TRUE(unbound);
    EXPECT_EQ(unbound->rows[0][0], "0");
}

INSTANTIATE_TEST_SUITE_P(Engines, DataKeyTest, every_engine(), engine_name);

}  // namespace
}  // namespace lark::server::testing
