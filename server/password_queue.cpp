#include "server/password_queue.h"

#include <algorithm>

namespace lark::server {

PasswordQueue::PasswordQueue(std::size_t running, std::size_t admitted)
    : running_limit_(std::max<std::size_t>(running, 1)), admitted_limit_(std::max(admitted, running_limit_)) {}

bool PasswordQueue::enter() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (admitted_ >= admitted_limit_) return false;
    ++admitted_;
    return true;
}

void PasswordQueue::leave() {
    std::lock_guard<std::mutex> hold(mutex_);
    --admitted_;
}

void PasswordQueue::start() {
    std::unique_lock<std::mutex> hold(mutex_);
    freed_.wait(hold, [this] { return running_ < running_limit_; });
    ++running_;
}

void PasswordQueue::finish() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        --running_;
    }
    freed_.notify_one();
}

PasswordQueue::Place::Place(PasswordQueue& queue) : queue_(queue), admitted_(queue.enter()) {}

PasswordQueue::Place::~Place() {
    if (admitted_) queue_.leave();
}

}  // namespace lark::server
