#include <gtest/gtest.h>

#include "wireguard/constants.h"
#include "wireguard/replay_window.h"

namespace lark::wireguard {
namespace {

TEST(WireguardReplayWindow, TakesEachCounterOnce) {
    ReplayWindow window;
    EXPECT_TRUE(window.accept(0));
    EXPECT_FALSE(window.accept(0));
    EXPECT_TRUE(window.accept(2));
    EXPECT_TRUE(window.accept(1));
    EXPECT_FALSE(window.accept(1));
    EXPECT_FALSE(window.accept(2));
    EXPECT_FALSE(window.may_accept(2));
    EXPECT_TRUE(window.may_accept(3));
}

TEST(WireguardReplayWindow, RefusesCountersAWholeWindowBehind) {
    constexpr std::uint64_t usable = replay_window_bits - 64;
    struct Case {
        std::uint64_t counter;
        bool taken;
    };
    ReplayWindow window;
    ASSERT_TRUE(window.accept(10'000));
    const Case cases[] = {
        {10'000 - usable, false},     // exactly a window behind
        {10'000 - usable + 1, true},  // the oldest still inside
        {9'999, true},
        {10'001, true},
        {10'000, false},
        {9'999, false},
    };
    for (const Case& c : cases) EXPECT_EQ(window.accept(c.counter), c.taken) << c.counter;
}

TEST(WireguardReplayWindow, ALongJumpForgetsEverythingBehind) {
    ReplayWindow window;
    for (std::uint64_t counter = 0; counter < 3000; ++counter) ASSERT_TRUE(window.accept(counter));
    ASSERT_TRUE(window.accept(1'000'000));
    // Counters just below the new highest were never seen: the old bits must not linger.
    for (std::uint64_t counter = 1'000'000 - 1500; counter < 1'000'000; ++counter)
        EXPECT_TRUE(window.accept(counter)) << counter;
    EXPECT_FALSE(window.accept(2999));
}

TEST(WireguardReplayWindow, RefusesCountersAtTheMessageLimit) {
    ReplayWindow window;
    EXPECT_FALSE(window.accept(reject_after_messages));
    EXPECT_FALSE(window.accept(~std::uint64_t{0}));
    EXPECT_TRUE(window.accept(reject_after_messages - 1));
}

}  // namespace
}  // namespace lark::wireguard
