#include "server/request_room.h"

#include <algorithm>

namespace lark::server {

void RequestRoom::grant(PendingRequest* pending, std::size_t bytes) {
    pending->body_room = bytes;
    in_use_ += bytes;
    held_[pending->client] += bytes;
}

bool RequestRoom::try_claim(PendingRequest* pending, std::size_t bytes) {
    bytes = std::min(bytes, total_);
    std::lock_guard<std::mutex> hold(mutex_);
    if (!open_ && bytes > 0 && (!waiting_.empty() || in_use_ + bytes > total_)) return false;
    grant(pending, bytes);
    return true;
}

std::vector<PendingRequest*> RequestRoom::wait(PendingRequest* pending, std::size_t bytes) {
    bytes = std::min(bytes, total_);
    std::lock_guard<std::mutex> hold(mutex_);
    if (open_) {
        grant(pending, bytes);
        return {pending};
    }
    waiting_.push_back(Waiting{pending, bytes});
    return hand_out();
}

std::vector<PendingRequest*> RequestRoom::give_back(PendingRequest* pending) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (pending->body_room == 0) return {};
    in_use_ -= pending->body_room;
    const auto found = held_.find(pending->client);
    if (found != held_.end() && (found->second -= pending->body_room) == 0) held_.erase(found);
    pending->body_room = 0;
    return hand_out();
}

std::vector<PendingRequest*> RequestRoom::open() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    std::vector<PendingRequest*> given;
    for (const Waiting& waiting : waiting_) {
        grant(waiting.pending, waiting.bytes);
        given.push_back(waiting.pending);
    }
    waiting_.clear();
    return given;
}

std::vector<PendingRequest*> RequestRoom::hand_out() {
    std::vector<PendingRequest*> given;
    while (!waiting_.empty()) {
        const auto held_by = [this](const Waiting& waiting) {
            const auto found = held_.find(waiting.pending->client);
            return found == held_.end() ? std::size_t{0} : found->second;
        };
        // The first of those whose client holds the least.
        const auto next = std::min_element(waiting_.begin(), waiting_.end(),
                                           [&](const Waiting& a, const Waiting& b) { return held_by(a) < held_by(b); });
        if (in_use_ + next->bytes > total_) break;
        grant(next->pending, next->bytes);
        given.push_back(next->pending);
        waiting_.erase(next);
    }
    return given;
}

}  // namespace lark::server
