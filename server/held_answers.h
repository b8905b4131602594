#pragma once
// Answers to be sent at a later time (an answer's `hold`): they wait here, not in a worker, so a
// held answer costs no thread. Kept under its owner's lock.
#include <chrono>
#include <map>

#include "server/pending_request.h"

namespace lark::server {

class HeldAnswers {
public:
    using Clock = std::chrono::steady_clock;

    void hold(Clock::time_point due, PendingRequest* pending) { held_.emplace(due, pending); }
    // The answer whose time came first, if it has come (any, when `all`); nullptr if none.
    PendingRequest* take_due(Clock::time_point now, bool all) {
        if (held_.empty() || (!all && held_.begin()->first > now)) return nullptr;
        PendingRequest* due = held_.begin()->second;
        held_.erase(held_.begin());
        return due;
    }
    bool empty() const { return held_.empty(); }
    // The time of the next answer; only when not empty.
    Clock::time_point next_due() const { return held_.begin()->first; }

private:
    std::multimap<Clock::time_point, PendingRequest*> held_;
};

}  // namespace lark::server
