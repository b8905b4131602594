#include "common/child_process.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "common/test_files.h"
#include "support/https_test_environment.h"
#include "support/test_app.h"

namespace lark {
namespace {

ChildProgram shell(std::string script, EnvironmentEntries environment = {}) {
    return ChildProgram{"/bin/sh", {"-c", std::move(script)}, std::move(environment), std::nullopt};
}

TEST(ChildProcess, CollectsBothOutputsAndTheExitCode) {
    auto outcome = run_child(shell("printf out; printf err >&2; exit 3"));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->output, "out");
    EXPECT_EQ(outcome->errors, "err");
    EXPECT_EQ(outcome->exit_code, 3);
}

TEST(ChildProcess, ReadsLargeOutputsOnBothStreamsWithoutBlocking) {
    auto outcome = run_child(shell("head -c 300000 /dev/zero >&2; head -c 300000 /dev/zero"));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->output.size(), 300000u);
    EXPECT_EQ(outcome->errors.size(), 300000u);
}

TEST(ChildProcess, GetsOnlyItsOwnEnvironmentAndDescriptors) {
    testing::ScopedEnvironmentVariable parent("LARK_PARENT_ONLY", "1");
    auto outcome =
        run_child(shell("echo \"$LARK_PARENT_ONLY|$A|$B\"; ls /proc/self/fd | wc -l; cat", {"A=1", "B=two words"}));
    ASSERT_TRUE(outcome) << outcome.error();
    // 0, 1, 2 and the one ls opens to list them.
    EXPECT_EQ(outcome->output, "|1|two words\n4\n");
}

TEST(ChildProcess, ReadsTheGivenInputToItsEnd) {
    ChildProgram counter = shell("wc -c; cat | head -c 0");
    counter.input = std::string(1 << 20, 'x');  // more than a socket buffer holds
    auto outcome = run_child(counter);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->output, "1048576\n");
    // A child that reads nothing and ends does not make the run fail or this process die.
    ChildProgram deaf = shell("exit 4");
    deaf.input = std::string(1 << 20, 'y');
    outcome = run_child(deaf);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->exit_code, 4);
    ChildProgram closer = shell("exec 0<&-; sleep 0.2; echo done");
    closer.input = std::string(1 << 20, 'z');
    outcome = run_child(closer);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->output, "done\n");
}

TEST(ChildProcess, BuildsEnvironmentsWhereTheLaterVariableWins) {
    EXPECT_EQ(environment_with({"A=1", "AB=2", "C=3"}, {{"A", "x"}, {"C", "y"}, {"A", "z"}}),
              (EnvironmentEntries{"AB=2", "C=y", "A=z"}));
}

TEST(ChildProcess, ReportsProgramsThatCannotStart) {
    EXPECT_EQ(run_child(ChildProgram{"relative/program", {}, {}, std::nullopt}).error(),
              "No such file or directory (os error 2)");
    EXPECT_EQ(run_child(ChildProgram{"/nonexistent/program", {}, {}, std::nullopt}).error(),
              "No such file or directory (os error 2)");
    testing::TemporaryFolder folder;
    testing::write_bytes(folder.path() / "data", "#!/bin/sh\n");
    ::chmod((folder.path() / "data").c_str(), 0600);
    EXPECT_EQ(run_child(ChildProgram{folder.path() / "data", {}, {}, std::nullopt}).error(),
              "Permission denied (os error 13)");
    EXPECT_EQ(run_child(ChildProgram{"/tmp", {}, {}, std::nullopt}).error(), "Permission denied (os error 13)");
}

TEST(ChildProcess, ReportsAChildEndedBySignal) {
    auto outcome = run_child(shell("kill -9 $$"));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_FALSE(outcome->exit_code);
}

TEST(ChildProcess, KillsAChildThatOutlivesItsTimeLimit) {
    auto program = shell("sleep 1000 & sleep 1000");
    program.time_limit = std::chrono::milliseconds(50);
    EXPECT_EQ(run_child(program).error(), "Timer expired (os error 62)");
}

TEST(ChildProcess, DoesNotWaitForWhatTheChildLeftBehind) {
    // The background process keeps the output pipe open; the child itself has ended.
    auto outcome = run_child(shell("(sleep 1000 &) ; printf done"));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->output, "done");
    EXPECT_EQ(outcome->exit_code, 0);
}

TEST(ChildProcess, EndsOnAStopRequest) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(run_child(shell("exit 0"), stop.get_token()).error(), "Operation canceled (os error 125)");
    std::stop_source later;
    std::jthread requester([&] { later.request_stop(); });
    auto outcome = run_child(shell("sleep 1000"), later.get_token());
    EXPECT_EQ(outcome.error(), "Operation canceled (os error 125)");
}

// The capability lines of a /proc status text ("CapInh: 0000000000001000" and the like), each
// as "name=value" on a line of its own.
std::string capability_lines(const std::string& status, std::initializer_list<std::string_view> names) {
    std::string lines;
    std::istringstream input(status);
    for (std::string line; std::getline(input, line);)
        for (const std::string_view name : names)
            if (line.starts_with(std::string(name) + ":"))
                lines += std::string(name) + "=" + line.substr(line.find_first_not_of(" \t", name.size() + 1)) + "\n";
    return lines;
}

// As the program runs under the README's capability install: a user other than root who holds
// CAP_NET_ADMIN (and no other capability) from the program's file. An exec drops it for a child
// unless it is passed; a child that does not name it, and the starting thread once the child has
// started, are left without it, and a capability this process lacks is never passed.
TEST(ChildProcess, PassesOnlyTheNamedCapabilitiesThisProcessHolds) {
    if (::geteuid() != 0) GTEST_SKIP() << "becoming another user with a capability needs root";
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        constexpr uid_t nobody = 65534;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3]{};
        sets[0].permitted = sets[0].effective = 1u << CAP_NET_ADMIN;
        if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0 || ::setgroups(0, nullptr) != 0 ||
            ::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0 ||
            ::syscall(SYS_capset, &header, sets) != 0)
            ::_exit(3);
        const auto status_of_child = [](std::vector<Capability> passed) {
            ChildProgram program{"/bin/cat", {"/proc/self/status"}, {}, std::nullopt};
            program.passed_capabilities = std::move(passed);
            const auto outcome = run_child(program);
            return outcome ? capability_lines(outcome->output, {"CapEff", "CapAmb"}) : outcome.error().text();
        };
        std::string text = "passed\n" + status_of_child({CAP_NET_ADMIN, CAP_SYS_ADMIN});
        text += "not named\n" + status_of_child({});
        text += "starting thread\n" + capability_lines(testing::read_bytes("/proc/thread-self/status"),
                                                       {"CapInh", "CapPrm", "CapEff", "CapAmb"});
        const bool written = ::write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 4);
    }
    ::close(report[1]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) != 0;)
        if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR) break;
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(text,
              "passed\nCapEff=0000000000001000\nCapAmb=0000000000001000\n"
              "not named\nCapEff=0000000000000000\nCapAmb=0000000000000000\n"
              "starting thread\nCapInh=0000000000000000\nCapPrm=0000000000001000\nCapEff=0000000000001000\n"
              "CapAmb=0000000000000000\n");
}

}  // namespace
}  // namespace lark
