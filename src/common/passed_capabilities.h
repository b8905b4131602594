#pragma once
// Capabilities that one child program gets from this process. A program given its rights through
// file capabilities (the README's install) holds CAP_NET_ADMIN itself, but an exec drops it for a
// child without file capabilities of its own (such as /usr/sbin/ip), unless the capability is made
// ambient. Capabilities belong to each thread, and a child starts with those of the thread that
// started it: so they are raised on the starting thread alone, for the start of that one child, and
// taken back right after. Other threads, and every child started without asking, get none.
#include <vector>

namespace lark {

// A Linux capability number (CAP_NET_ADMIN and the like from <linux/capability.h>).
using Capability = unsigned;

// While it lives, the calling thread's children get those of the capabilities that this thread
// holds (permitted); the others are left out without a word, and so is the whole set where the
// system refuses it: the child then runs with the rights an exec gives, as without this. Lives on
// the thread that made it, and only as long as the start of the child.
class PassedCapabilities {
public:
    explicit PassedCapabilities(const std::vector<Capability>& wanted);
    ~PassedCapabilities();
    PassedCapabilities(const PassedCapabilities&) = delete;
    PassedCapabilities& operator=(const PassedCapabilities&) = delete;

private:
    std::vector<Capability> raised_;
    unsigned inheritable_before_[2] = {0, 0};  // the thread's inheritable set, to put back
    bool changed_ = false;
};

}  // namespace lark
