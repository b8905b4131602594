// The attempts file the server keeps beside an SQLite database (`sync.sqlite3-attempts`): one it
// cannot write, or one that is a link, ends the start with its cause instead of failing every
// sign-in later or putting the file wherever the link points.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "server_test_bed.h"

namespace lark::server::testing {
namespace {

class AttemptsFileTest : public ServerTestBed {
protected:
    std::filesystem::path attempts_path() const { return database_url_ + "-attempts"; }
    // A server on the bed's database; it may fail to start. As root it runs without the right
    // to pass file permissions, so that a read-only file is read-only to it too.
    std::unique_ptr<ServerProcess> try_server() const {
        std::vector<std::string> through;
        if (::geteuid() == 0) through = {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"};
        return std::make_unique<ServerProcess>(home_.path(), std::vector<std::string>{"--database", database_url_},
                                               through);
    }
};

TEST_P(AttemptsFileTest, AnAttemptsFileTheServerCannotWriteOrThatIsALinkEndsTheStart) {
    server_ = start_server();
    ASSERT_TRUE(server_->started());
    server_->stop();
    ASSERT_TRUE(std::filesystem::exists(attempts_path()));

    std::filesystem::permissions(attempts_path(), std::filesystem::perms::owner_read);
    {
        const auto refused = try_server();
        EXPECT_FALSE(refused->started());
        EXPECT_NE(refused->log().find("The database " + attempts_path().string() + " can only be read"),
                  std::string::npos)
            << refused->log();
    }

    // A link to a missing file elsewhere: nothing is made there.
    std::filesystem::remove(attempts_path());
    const auto elsewhere = home_.path() / "elsewhere" / "attempts";
    std::filesystem::create_directories(elsewhere.parent_path());
    std::filesystem::create_symlink(elsewhere, attempts_path());
    {
        const auto refused = try_server();
        EXPECT_FALSE(refused->started());
        EXPECT_NE(refused->log().find("The file " + attempts_path().string() + " is a symbolic link"),
                  std::string::npos)
            << refused->log();
    }
    EXPECT_FALSE(std::filesystem::exists(elsewhere));

    // Once it is a file of the server's own again, the server starts and counts.
    std::filesystem::remove(attempts_path());
    server_ = start_server();
    ASSERT_TRUE(server_->started());
    EXPECT_EQ(log_in("nobody", "wrong horse").status, 400);
}

// The attempts file is SQLite's alone: PostgreSQL keeps the attempts in its database.
INSTANTIATE_TEST_SUITE_P(Engines, AttemptsFileTest, ::testing::Values(TestEngine::sqlite), engine_name);

}  // namespace
}  // namespace lark::server::testing
