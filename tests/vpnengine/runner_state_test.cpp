// The runner's state file text, as the runner writes it and the window side reads it.
#include "vpnengine/runner_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace lark {
namespace {

TEST(RunnerStateText, WrittenAndReadBackInEachPhase) {
    EXPECT_EQ((RunnerState{RunnerPhase::starting, 42, {}}.format()), "starting 42");
    EXPECT_EQ((RunnerState{RunnerPhase::up, 42, {}}.format()), "up 42");
    EXPECT_EQ(RunnerState::failed("Could not create the network adapter: busy").format(),
              "error Could not create the network adapter: busy");
    EXPECT_EQ(RunnerState::up_now().format(), "up " + std::to_string(::getpid()));
    for (const RunnerState& state :
         {RunnerState::starting_now(), RunnerState::up_now(),
          RunnerState::failed("A peer has no Endpoint, so this tunnel cannot connect out.")}) {
        const auto read = RunnerState::parse(state.format());
        ASSERT_TRUE(read) << state.format();
        EXPECT_EQ(read->phase, state.phase);
        EXPECT_EQ(read->pid, state.pid);
        EXPECT_EQ(read->error, state.error);
    }
}

TEST(RunnerStateText, ReadsOnlyTheThreeForms) {
    struct Case {
        const char* text;
        bool read;
    };
    for (const Case& entry :
         {Case{"up 7\n", true}, Case{"starting  7 ", true}, Case{"error ", true}, Case{"error two\nlines", true},
          Case{"up", false}, Case{"up 0", false}, Case{"up -3", false}, Case{"up 2147483648", false},
          Case{"up 12x", false}, Case{"down 7", false}, Case{"", false}, Case{"Up 7", false}})
        EXPECT_EQ(RunnerState::parse(entry.text).has_value(), entry.read) << entry.text;
    EXPECT_EQ(RunnerState::parse("error two\nlines")->error, "two\nlines");
    EXPECT_EQ(RunnerState::parse("starting  7 ")->pid, 7);
}

}  // namespace
}  // namespace lark
