// With rights that the user who started it does not have, the program takes no program or server
// from its environment.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/process_rights.h"
#include "services/app_environment.h"
#include "support/https_test_environment.h"
#include "support/test_app.h"

namespace lark {
namespace {

namespace fs = std::filesystem;

constexpr uid_t other_user = 65534;

TEST(PrivilegedEnvironment, OnlyTheStartersOwnRightsLetTheEnvironmentChoose) {
    const struct {
        const char* label;
        ProcessRights rights;
        bool allowed;
    } cases[] = {
        {"root, not through sudo", {0, 0, false, false}, true},
        {"root through sudo", {0, 0, false, true}, false},
        {"root through sudo, secure execution", {0, 0, true, true}, false},
        {"root running a program with file capabilities", {0, 0, true, false}, true},
        {"a user without any right", {1000, 1000, false, false}, true},
        {"a user with file capabilities", {1000, 1000, true, false}, false},
        {"a user through a set-user-ID program", {1000, 0, true, false}, false},
        {"a user as another user, without secure execution", {1000, 1001, false, false}, false},
        {"a user through sudo as another user", {1001, 1001, false, true}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(environment_may_choose_programs(c.rights), c.allowed) << c.label;
}

TEST(PrivilegedEnvironment, TheOverridesAreReadOnlyWhenAllowed) {
    testing::ScopedEnvironmentVariable system_root("SystemRoot", "/tmp/stand-in-windows");
    testing::ScopedEnvironmentVariable windir("windir", "/tmp/other-windows");
    testing::ScopedEnvironmentVariable update("LARK_UPDATE_URL", "https://127.0.0.1:1/update.json");
    testing::ScopedEnvironmentVariable city("LARK_CITY_DB_URL", "https://127.0.0.1:1");

    const AppEnvironment allowed = read_app_environment(ProcessRights{0, 0, false, false});
    EXPECT_EQ(allowed.windows_folder.system_root, "/tmp/stand-in-windows");
    EXPECT_EQ(allowed.windows_folder.windir, "/tmp/other-windows");
    EXPECT_EQ(allowed.update_url, "https://127.0.0.1:1/update.json");
    EXPECT_EQ(allowed.city_db_url, "https://127.0.0.1:1");

    const AppEnvironment refused = read_app_environment(ProcessRights{0, 0, false, true});
    EXPECT_FALSE(refused.windows_folder.system_root);
    EXPECT_FALSE(refused.windows_folder.windir);
    EXPECT_FALSE(refused.update_url);
    EXPECT_FALSE(refused.city_db_url);
}

// Runs the report program, as the other user when asked, with the overrides (and any extra
// variables) in its environment; its standard output.
std::string run_report(const fs::path& program, bool as_other_user, const std::vector<std::string>& extra) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe_ends[1], 1);
        ::close(pipe_ends[0]);
        if (as_other_user && (::setgroups(0, nullptr) != 0 || ::setresgid(other_user, other_user, other_user) != 0 ||
                              ::setresuid(other_user, other_user, other_user) != 0))
            ::_exit(120);
        std::vector<std::string> entries = {"SystemRoot=/tmp/stand-in-windows", "windir=/tmp/other-windows",
                                            "LARK_UPDATE_URL=https://127.0.0.1:1/update.json",
                                            "LARK_CITY_DB_URL=https://127.0.0.1:1"};
        entries.insert(entries.end(), extra.begin(), extra.end());
        std::vector<char*> environment;
        for (auto& entry : entries) environment.push_back(entry.data());
        environment.push_back(nullptr);
        char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
        ::execve(program.c_str(), arguments, environment.data());
        ::_exit(121);
    }
    ::close(pipe_ends[1]);
    std::string output;
    char buffer[512];
    for (ssize_t count; (count = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(count));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return output;
}

const std::string honoured =
    "SystemRoot /tmp/stand-in-windows\nwindir /tmp/other-windows\nLARK_UPDATE_URL https://127.0.0.1:1/update.json\n"
    "LARK_CITY_DB_URL https://127.0.0.1:1\n";
const std::string ignored = "SystemRoot -\nwindir -\nLARK_UPDATE_URL -\nLARK_CITY_DB_URL -\n";

TEST(PrivilegedEnvironment, AProgramStartedWithRightsItsStarterLacksIgnoresTheOverrides) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give file capabilities and act as another user";
    testing::TemporaryFolder folder;
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const fs::path report = folder.path() / "rights-report";
    fs::copy_file(fs::path(LARKSPAN_BINARY_DIR) / "larkspan-test-rights-report", report);
    fs::permissions(report, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);

    // Root as itself, and a user without any right: the overrides are theirs to give.
    EXPECT_EQ(run_report(report, false, {}), "secure 0\n" + honoured);
    EXPECT_EQ(run_report(report, true, {}), "secure 0\n" + honoured);
    // Root started through sudo.
    EXPECT_EQ(run_report(report, false, {"SUDO_UID=1000"}), "secure 0\n" + ignored);

    // The capabilities the README gives the program, here to the copy.
    const std::string command = "setcap cap_net_raw,cap_net_admin+eip '" + report.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "setcap is not available here";
    EXPECT_EQ(run_report(report, true, {}), "secure 1\n" + ignored);
}

}  // namespace
}  // namespace lark
