#include "common/child_process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace lark
