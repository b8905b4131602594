// The password queue's threads on their own: a work that throws is its caller's fault alone.
#include "server/password_queue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace lark::server::testing {
namespace {

TEST(PasswordQueue, AWorkThatThrowsFailsItsCallerAndTheHashThreadGoesOn) {
    PasswordQueue queue(1, 2);
    {
        PasswordQueue::Place place(queue);
        ASSERT_TRUE(place);
        EXPECT_THROW(place.run([]() -> int { throw std::runtime_error("out of memory for the hash"); }),
                     std::runtime_error);
    }
    // The one hash thread takes the next work.
    PasswordQueue::Place place(queue);
    ASSERT_TRUE(place);
    EXPECT_EQ(place.run([] { return std::string("hashed"); }), "hashed");
    queue.stop();
}

}  // namespace
}  // namespace lark::server::testing
