#include "common/held_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/test_app.h"
#include "test_files.h"

namespace lark {
namespace {

namespace fs = std::filesystem;
using testing::permission_bits;
using testing::read_bytes;
using testing::TemporaryFolder;
using testing::UmaskScope;
using testing::write_bytes;

HeldFolder open_or_fail(const fs::path& path, const FolderRules& rules = default_folder_rules()) {
    auto opened = HeldFolder::open(path, rules);
    if (!opened) throw std::runtime_error(opened.error());
    return std::move(*opened);
}

std::vector<std::string> sorted_names(const HeldFolder& folder) {
    auto listed = folder.list();
    EXPECT_TRUE(listed.has_value()) << listed.error();
    std::vector<std::string> names;
    for (const auto& entry : *listed) names.push_back(entry.name + (entry.is_folder() ? "/" : ""));
    std::ranges::sort(names);
    return names;
}

TEST(HeldFolder, WorksOnItsFilesWithPrivateModesWhateverTheUmask) {
    const UmaskScope open_umask(0);
    TemporaryFolder root;
    FolderRules rules = default_folder_rules();
    rules.create_missing = true;
    const fs::path path = root.path() / "share" / "app";
    const HeldFolder folder = open_or_fail(path, rules);
    EXPECT_EQ(folder.path(), path);
    EXPECT_EQ(permission_bits(root.path() / "share"), 0700);
    EXPECT_EQ(permission_bits(path), 0700);

    int hooked = 0;
    ASSERT_TRUE(folder.write_atomically("settings.json", "old").has_value());
    AtomicWriteHooks hooks;
    hooks.after_temporary_written = [&] {
        ++hooked;
        EXPECT_EQ(read_bytes(path / "settings.json.tmp"), "new");
        EXPECT_EQ(permission_bits(path / "settings.json.tmp"), 0600);
        EXPECT_EQ(read_bytes(path / "settings.json"), "old");
    };
    ASSERT_TRUE(folder.write_atomically("settings.json", "new", hooks).has_value());
    EXPECT_EQ(hooked, 1);
    EXPECT_EQ(permission_bits(path / "settings.json"), 0600);
    EXPECT_EQ(*folder.read("settings.json"), "new");
    EXPECT_TRUE(is_missing_file(folder.read("missing.json").error()));

    ASSERT_TRUE(folder.write_in_place("home.stop", "stop").has_value());
    EXPECT_EQ(permission_bits(path / "home.stop"), 0600);
    ASSERT_TRUE(folder.rename("home.stop", "home.state").has_value());
    auto kept = folder.move_aside("home.state");
    ASSERT_TRUE(kept.has_value()) << kept.error();
    EXPECT_EQ(*kept, "home.state.bak");
    EXPECT_EQ(*folder.move_aside("settings.json"), "settings.json.bak");

    auto vpn = folder.subfolder("vpn");
    ASSERT_TRUE(vpn.has_value()) << vpn.error();
    EXPECT_EQ(vpn->path(), path / "vpn");
    EXPECT_EQ(permission_bits(path / "vpn"), 0700);
    ASSERT_TRUE(vpn->write_atomically("home.conf", "[Interface]\n").has_value());
    ASSERT_TRUE(vpn->move_to("home.conf", folder, "home.conf").has_value());
    EXPECT_EQ(sorted_names(folder),
              (std::vector<std::string>{"home.conf", "home.state.bak", "settings.json.bak", "vpn/"}));

    ASSERT_TRUE(folder.remove("home.conf").has_value());
    EXPECT_EQ(folder.remove("home.conf").error().cause(), ENOENT);
    EXPECT_EQ(folder.remove("vpn").error().cause(), EISDIR);
    ASSERT_TRUE(folder.remove_subfolder("vpn").has_value());
    EXPECT_FALSE(folder.subfolder("vpn", false).has_value());
    EXPECT_EQ(sorted_names(folder), (std::vector<std::string>{"home.state.bak", "settings.json.bak"}));
}

TEST(HeldFolder, ReachesNothingThroughALinkPutInsideIt) {
    TemporaryFolder root;
    const fs::path elsewhere = root.path() / "elsewhere";
    fs::create_directory(elsewhere);
    write_bytes(elsewhere / "secret.conf", "untouched");
    const fs::path path = root.path() / "app";
    fs::create_directory(path);
    fs::create_symlink(elsewhere / "secret.conf", path / "home.conf");
    fs::create_symlink(elsewhere, path / "vpn");
    const HeldFolder folder = open_or_fail(path);

    EXPECT_EQ(folder.read("home.conf").error().cause(), ELOOP);
    EXPECT_EQ(folder.write_in_place("home.conf", "x").error().cause(), ELOOP);
    EXPECT_EQ(folder.open_file("home.conf", O_RDONLY).error().cause(), ELOOP);
    auto sub = folder.subfolder("vpn");
    ASSERT_FALSE(sub.has_value());
    EXPECT_EQ(sub.error(), "The folder " + (path / "vpn").string() + " cannot be used: " + (path / "vpn").string() +
                               " is a symbolic link.");
    // Replacing or removing a link changes the link, never what it points to.
    ASSERT_TRUE(folder.write_atomically("home.conf", "ours").has_value());
    EXPECT_FALSE(fs::is_symlink(path / "home.conf"));
    ASSERT_TRUE(folder.remove("vpn").has_value());
    EXPECT_EQ(read_bytes(elsewhere / "secret.conf"), "untouched");
    EXPECT_TRUE(fs::exists(elsewhere));

    const std::string_view bad_names[] = {"", ".", "..", "../elsewhere", "vpn/x", std::string_view("a\0b", 3)};
    for (const std::string_view name : bad_names) {
        const auto refused = folder.write_atomically(name, "x");
        ASSERT_FALSE(refused.has_value()) << name;
        EXPECT_EQ(refused.error().cause(), EINVAL) << name;
        EXPECT_NE(refused.error().find(path.string()), std::string::npos) << refused.error();
        EXPECT_FALSE(folder.read(name).has_value()) << name;
        EXPECT_FALSE(folder.remove(name).has_value()) << name;
    }
    EXPECT_EQ(read_bytes(elsewhere / "secret.conf"), "untouched");
}

TEST(HeldFolder, KeepsWorkingInTheFolderItOpenedAfterThePathIsSwappedForALink) {
    TemporaryFolder root;
    const fs::path path = root.path() / "app";
    const fs::path victim = root.path() / "victim";
    fs::create_directory(path);
    fs::create_directory(victim);
    write_bytes(victim / "own.conf", "victim's");
    const HeldFolder folder = open_or_fail(path);
    auto vpn = folder.subfolder("vpn");
    ASSERT_TRUE(vpn.has_value());
    EXPECT_TRUE(folder.check_still_in_place().has_value());

    fs::rename(path, root.path() / "app.moved");
    fs::create_symlink(victim, path);
    const auto moved = folder.check_still_in_place();
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error(),
              "The folder " + path.string() + " cannot be used: it was moved or replaced after it was opened.");
    EXPECT_EQ(moved.error().cause(), ESTALE);

    ASSERT_TRUE(vpn->write_atomically("pwn.conf", "x").has_value());
    ASSERT_TRUE(folder.write_atomically("own.conf", "ours").has_value());
    EXPECT_FALSE(folder.remove("missing").has_value());
    EXPECT_EQ(fs::directory_iterator(victim)->path().filename(), "own.conf");
    EXPECT_EQ(read_bytes(victim / "own.conf"), "victim's");
    EXPECT_EQ(read_bytes(root.path() / "app.moved" / "vpn" / "pwn.conf"), "x");
    EXPECT_EQ(read_bytes(root.path() / "app.moved" / "own.conf"), "ours");
}

TEST(HeldFolder, RefusesAPathWithAnUnsafeComponentAndSaysWhich) {
    TemporaryFolder root;
    const fs::path& base = root.path();
    fs::create_directories(base / "real" / "app");
    fs::create_symlink(base / "real", base / "link");
    write_bytes(base / "file", "");
    fs::create_directories(base / "open" / "app");
    ::chmod((base / "open").c_str(), 0777);
    fs::create_directories(base / "sticky" / "app");
    ::chmod((base / "sticky").c_str(), 01777);
    fs::create_directories(base / "shared");
    ::chmod((base / "shared").c_str(), 01770);

    struct Case {
        fs::path path;
        FolderProblem problem;
        fs::path component;
    };
    const Case cases[] = {
        {base / "link", FolderProblem::symbolic_link, base / "link"},
        {base / "file" / "app", FolderProblem::not_a_folder, base / "file"},
        {base / "open" / "app", FolderProblem::writable_by_others, base / "open"},
        {base / "shared", FolderProblem::writable_by_others, base / "shared"},
        {base / "missing", FolderProblem::system, base / "missing"},
        {"relative/app", FolderProblem::not_plain, "relative/app"},
        {base / "real" / ".." / "link", FolderProblem::not_plain, base / "real" / ".." / "link"},
    };
    for (const auto& c : cases) {
        auto opened = HeldFolder::open_checked(c.path, default_folder_rules());
        ASSERT_FALSE(opened.has_value()) << c.path;
        EXPECT_EQ(opened.error().problem, c.problem) << c.path;
        EXPECT_EQ(opened.error().component, c.component) << c.path;
        EXPECT_EQ(opened.error().text().rfind("The folder " + c.path.string() + " cannot be used: ", 0), 0)
            << opened.error().text();
    }
    EXPECT_EQ(HeldFolder::open(base / "link").error(), "The folder " + (base / "link").string() + " cannot be used: " +
                                                           (base / "link").string() + " is a symbolic link.");
    EXPECT_EQ(HeldFolder::open(base / "open" / "app").error(), "The folder " + (base / "open" / "app").string() +
                                                                   " cannot be used: other users may write to " +
                                                                   (base / "open").string() + ".");
    EXPECT_EQ(HeldFolder::open(base / "missing").error(), "The folder " + (base / "missing").string() +
                                                              " cannot be used: " + (base / "missing").string() +
                                                              ": No such file or directory (os error 2).");
    EXPECT_EQ(HeldFolder::open(base / "missing").error().cause(), ENOENT);
    // A sticky folder that others may write (like /tmp) protects what is ours inside it.
    EXPECT_TRUE(HeldFolder::open(base / "sticky" / "app").has_value());
}

TEST(HeldFolder, FollowsALinkAboveOnlyWhenNobodyButRootCanChangeIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the folder that holds the link";
    TemporaryFolder root;
    const fs::path& base = root.path();
    fs::create_directories(base / "real" / "app");
    write_bytes(base / "real" / "app" / "settings.json", "kept");
    // In a folder only root may change (a home folder under a linked /home): followed, and the
    // folder keeps the name it was asked by.
    fs::create_symlink(base / "real", base / "link");
    fs::create_symlink("real", base / "relative");
    for (const fs::path& named : {base / "link" / "app", base / "relative" / "app"}) {
        auto opened = HeldFolder::open(named);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        EXPECT_EQ(opened->path(), named);
        EXPECT_EQ(read_bytes(base / "real" / "app" / "settings.json"), *opened->read("settings.json"));
    }
    // In a folder another user may change, the link could be swapped: refused.
    fs::create_directories(base / "user");
    ASSERT_EQ(::chown((base / "user").c_str(), 65534, 65534), 0);
    fs::create_symlink(base / "real", base / "user" / "link");
    FolderRules rules = default_folder_rules();
    rules.trusted_owners.push_back(65534);
    auto refused = HeldFolder::open_checked(base / "user" / "link" / "app", rules);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().problem, FolderProblem::symbolic_link);
    EXPECT_EQ(refused.error().component, base / "user" / "link");
    // A loop of links ends in a refusal, not a hang.
    fs::create_symlink(base / "loop", base / "loop");
    EXPECT_FALSE(HeldFolder::open(base / "loop" / "app").has_value());
}

TEST(HeldFolder, RefusesAFolderOfAnotherUserAndClosesOursWhenAsked) {
    TemporaryFolder root;
    const fs::path ours = root.path() / "ours";
    fs::create_directory(ours);
    ::chmod(ours.c_str(), 0755);
    FolderRules rules = default_folder_rules();
    rules.close_to_others = true;
    ASSERT_TRUE(HeldFolder::open(ours, rules).has_value());
    EXPECT_EQ(permission_bits(ours), 0700);

    if (::geteuid() != 0) GTEST_SKIP() << "changing an owner needs root";
    const uid_t stranger = 65534;
    const fs::path theirs = root.path() / "theirs";
    fs::create_directories(theirs / "app");
    ASSERT_EQ(::chown(theirs.c_str(), stranger, stranger), 0);
    ASSERT_EQ(::chown((theirs / "app").c_str(), stranger, stranger), 0);
    auto refused = HeldFolder::open_checked(theirs / "app", default_folder_rules());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().problem, FolderProblem::foreign_owner);
    EXPECT_EQ(refused.error().component, theirs);
    EXPECT_EQ(refused.error().reason(), theirs.string() + " belongs to another user");

    // Trusted above, but the folder itself must be ours.
    rules = default_folder_rules();
    rules.trusted_owners.push_back(stranger);
    refused = HeldFolder::open_checked(theirs / "app", rules);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().component, theirs / "app");
    ASSERT_EQ(::chown((theirs / "app").c_str(), 0, 0), 0);
    EXPECT_TRUE(HeldFolder::open(theirs / "app", rules).has_value());
}

TEST(HeldFolder, TrustsTheUserWhoStartedRootThroughSudo) {
    const char* before = ::getenv("SUDO_UID");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("SUDO_UID", "4242", 1);
    const auto owners = trusted_folder_owners();
    const bool has_sudo_user = std::ranges::find(owners, uid_t{4242}) != owners.end();
    ::setenv("SUDO_UID", "42x", 1);
    const auto malformed = trusted_folder_owners();
    if (saved) ::setenv("SUDO_UID", saved->c_str(), 1);
    else ::unsetenv("SUDO_UID");

    EXPECT_EQ(has_sudo_user, ::getuid() == 0 && ::geteuid() == 0);
    EXPECT_TRUE(std::ranges::find(owners, uid_t{0}) != owners.end());
    EXPECT_TRUE(std::ranges::find(owners, ::geteuid()) != owners.end());
    EXPECT_EQ(std::ranges::count(malformed, uid_t{4242}), 0);
}

}  // namespace
}  // namespace lark
