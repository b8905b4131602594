#include "common/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace lark {
namespace {

TEST(Guarded, AHolderPoisonsWhileHoldingWithoutWaitingForItself) {
    Guarded<std::string> value;
    {
        auto guard = value.lock();
        ASSERT_TRUE(guard);
        **guard = "half written";
        guard->poison();  // would wait forever if it took the lock the guard holds
    }
    EXPECT_FALSE(value.lock()) << "every later holder sees the poison";
}

TEST(Guarded, AFailingHolderPoisonsAndAnOrdinaryOneDoesNot) {
    Guarded<int> value(std::in_place, 1);
    {
        auto guard = value.lock();
        ASSERT_TRUE(guard);
        **guard = 2;
    }
    auto after_ordinary = value.lock();
    ASSERT_TRUE(after_ordinary);
    EXPECT_EQ(**after_ordinary, 2);
    after_ordinary.reset();

    EXPECT_THROW(
        {
            auto guard = value.lock();
            throw std::runtime_error("holder fails");
        },
        std::runtime_error);
    EXPECT_FALSE(value.lock());
}

TEST(Guarded, MarkPoisonedFromAnotherThreadWaitsForTheHolder) {
    Guarded<int> value;
    auto guard = value.lock();
    ASSERT_TRUE(guard);
    std::thread outsider([&value] { value.mark_poisoned(); });
    **guard = 5;  // the outsider cannot get in while the guard lives
    guard.reset();
    outsider.join();
    EXPECT_FALSE(value.lock());
}

}  // namespace
}  // namespace lark
