#include "app/setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "services/data_folder.h"
#include "services/ipdb_folder.h"
#include "support/test_app.h"

namespace lark {
namespace {

using testing::TestApp;

TEST(Setup, CreatesTheDataFolderAndIpdbAndStartsTheBackgroundWork) {
    TestApp app;
    IpdbFolder ipdb;
    int started = 0;
    setup_app(app, ipdb, [&] { ++started; });
    EXPECT_EQ(started, 1);
    struct stat info {};
    ASSERT_EQ(::stat((app.data_folder() / "ipdb").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    ASSERT_EQ(::stat(app.data_folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(ipdb.get(), app.data_folder() / "ipdb");

    // A later set-up keeps the first stored folder.
    TestApp other;
    setup_app(other, ipdb, {});
    EXPECT_EQ(ipdb.get(), app.data_folder() / "ipdb");
}

TEST(Setup, DoesNothingWhenTheDataFolderIsUnknown) {
    TestApp app;
    app.make_data_folder_unknown();
    IpdbFolder ipdb;
    int started = 0;
    setup_app(app, ipdb, [&] { ++started; });
    EXPECT_TRUE(ipdb.get().empty());
    EXPECT_EQ(started, 0);
    EXPECT_FALSE(std::filesystem::exists(app.data_folder()));
}

TEST(Setup, LeavesAnExistingIpdbAloneAndStillStartsWhenItCannotBeCreated) {
    TestApp existing;
    std::filesystem::create_directories(existing.data_folder() / "ipdb");
    std::ofstream(existing.data_folder() / "ipdb" / "city.mmdb") << "kept";
    IpdbFolder ipdb;
    int started = 0;
    setup_app(existing, ipdb, [&] { ++started; });
    EXPECT_TRUE(std::filesystem::exists(existing.data_folder() / "ipdb" / "city.mmdb"));

    TestApp blocked;  // a file where the folder should be
    std::filesystem::create_directories(blocked.data_folder());
    std::ofstream(blocked.data_folder() / "ipdb") << "in the way";
    IpdbFolder blocked_ipdb;
    setup_app(blocked, blocked_ipdb, [&] { ++started; });
    EXPECT_EQ(started, 2);
}

TEST(DataFolder, FollowsXdgDataHomeThenHome) {
    const struct {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string expected;
    } cases[] = {
        {"/tmp/x", "/home/u", "/tmp/x/app.larkspan.desktop"},
        {"relative/x", "/home/u", "/home/u/.local/share/app.larkspan.desktop"},
        {"", "/home/u", "/home/u/.local/share/app.larkspan.desktop"},
        {std::nullopt, "/home/u", "/home/u/.local/share/app.larkspan.desktop"},
        {std::nullopt, std::nullopt, "unknown path"},
        {std::nullopt, "relative", "unknown path"},
    };
    for (const auto& c : cases) {
        auto folder = app_data_folder_for(c.xdg, c.home);
        EXPECT_EQ(folder ? folder->string() : folder.error(), c.expected);
    }
}

}  // namespace
}  // namespace lark
