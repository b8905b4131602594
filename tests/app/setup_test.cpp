#include "app/setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <fstream>
#include <functional>

#include "common/test_files.h"
#include "services/data_folder.h"
#include "services/ipdb_folder.h"
#include "support/https_test_environment.h"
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
    ASSERT_TRUE(ipdb.held());
    EXPECT_EQ(ipdb.held()->path(), app.data_folder() / "ipdb");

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
    EXPECT_FALSE(ipdb.held());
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
    EXPECT_FALSE(blocked_ipdb.held()) << "the look-ups go without the city database";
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

// A data folder another user can change is refused everywhere it is asked for: by the set-up
// step, by every command through the app handle, and when it is read from the environment.
TEST(DataFolder, RefusesALinkedAForeignOrAWritableFolderWithAClearText) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder, const fs::path& root)> prepare;
        std::string reason;  // empty: accepted
        unsigned mode_after = 0700;
    };
    const std::string link_reason = "it is a symbolic link. Replace it with a folder of your own.";
    const std::string foreign_reason = "it belongs to another user. Move it away so that Larkspan can create its own.";
    const std::string writable_reason = "other users may write to it. Make it private (chmod 700) and try again.";
    std::vector<Case> cases = {
        {"a link to a folder of ours",
         [](const fs::path& folder, const fs::path& root) {
             fs::create_directories(root / "elsewhere");
             fs::permissions(root / "elsewhere", fs::perms::owner_all);
             fs::create_directory_symlink(root / "elsewhere", folder);
         },
         link_reason},
        {"a dangling link",
         [](const fs::path& folder, const fs::path& root) { fs::create_symlink(root / "none", folder); }, link_reason},
        {"writable by the group",
         [](const fs::path& folder, const fs::path&) {
             fs::create_directories(folder);
             ::chmod(folder.c_str(), 0770);
         },
         writable_reason, 0770},
        {"writable by everyone",
         [](const fs::path& folder, const fs::path&) {
             fs::create_directories(folder);
             ::chmod(folder.c_str(), 0707);
         },
         writable_reason, 0707},
        {"ours, readable by others: closed to them",
         [](const fs::path& folder, const fs::path&) {
             fs::create_directories(folder);
             ::chmod(folder.c_str(), 0755);
         },
         "", 0700},
        {"ours and private", [](const fs::path& folder, const fs::path&) { fs::create_directories(folder); }, "", 0700},
    };
    if (::geteuid() == 0) {
        cases.push_back({"another user's",
                         [](const fs::path& folder, const fs::path&) {
                             fs::create_directories(folder);
                             ::chmod(folder.c_str(), 0700);
                             ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
                         },
                         foreign_reason, 0700});
    }
    for (const Case& c : cases) {
        testing::CommandCaller caller;
        const fs::path folder = caller.app.data_folder();
        fs::create_directories(folder.parent_path());
        c.prepare(folder, caller.app.root());
        const std::string refused = "Larkspan does not use its data folder " + folder.string() + ": " + c.reason;

        const auto opened = open_app_data_folder(folder);
        EXPECT_EQ(opened ? "" : opened.error().text(), c.reason.empty() ? "" : refused) << c.name;
        {
            testing::ScopedEnvironmentVariable xdg("XDG_DATA_HOME", folder.parent_path().string());
            EXPECT_EQ(app_data_folder_from_environment().value(), folder) << c.name;
        }
        const auto named = caller.reply("data_folder");
        const auto saved = caller.reply("save_store", R"({"name":"cloud-session","value":{"token":"t"}})");
        IpdbFolder ipdb;
        int started = 0;
        setup_app(caller.app, ipdb, [&] { ++started; });
        if (c.reason.empty()) {
            EXPECT_TRUE(named) << c.name;
            EXPECT_TRUE(saved) << c.name;
            EXPECT_EQ(started, 1) << c.name;
        } else {
            EXPECT_EQ(named ? "" : named.error().text(), refused) << c.name;
            EXPECT_EQ(saved ? "" : saved.error().text(), refused) << c.name;
            EXPECT_EQ(started, 0) << c.name;
            EXPECT_TRUE(ipdb.get().empty()) << c.name;
            EXPECT_FALSE(fs::exists(folder / "cloud-session.json")) << c.name;
            EXPECT_FALSE(fs::exists(folder / "ipdb")) << c.name;
        }
        if (!fs::is_symlink(folder)) {
            EXPECT_EQ(testing::permission_bits(folder), static_cast<int>(c.mode_after)) << c.name;
        }
    }
}

TEST(DataFolder, AMissingFolderIsCreatedPrivateWhateverTheUmask) {
    const testing::UmaskScope open_umask(0);
    testing::TemporaryFolder root;
    const auto folder = root.path() / "share" / "app.larkspan.desktop";
    const auto opened = open_app_data_folder(folder);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->path(), folder);
    EXPECT_EQ(testing::permission_bits(root.path() / "share"), 0700);
    EXPECT_EQ(testing::permission_bits(folder), 0700);
}

// A data folder that is a link, or under a folder another user could swap, is refused by name.
// (A link above it that only root can change is followed: see HeldFolder.)
TEST(DataFolder, RefusesALinkOrAFolderOthersMayWriteOnItsPath) {
    namespace fs = std::filesystem;
    testing::TemporaryFolder root;
    fs::create_directories(root.path() / "share");
    fs::create_directory_symlink(root.path() / "elsewhere", root.path() / "share" / "app.larkspan.desktop");
    fs::create_directories(root.path() / "open");
    ::chmod((root.path() / "open").c_str(), 0777);
    const struct {
        fs::path folder;
        std::string reason;
    } cases[] = {
        {root.path() / "share" / "app.larkspan.desktop",
         "it is a symbolic link. Replace it with a folder of your own."},
        {root.path() / "open" / "app.larkspan.desktop",
         "other users may write to " + (root.path() / "open").string() + "."},
    };
    for (const auto& c : cases) {
        const auto opened = open_app_data_folder(c.folder);
        ASSERT_FALSE(opened) << c.folder;
        EXPECT_EQ(opened.error().text(),
                  "Larkspan does not use its data folder " + c.folder.string() + ": " + c.reason);
        EXPECT_FALSE(fs::exists(c.folder)) << c.folder;
    }
}

}  // namespace
}  // namespace lark
