#include "server/reply_budget.h"

namespace lark::server {

bool ReplyBudget::room_left() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return in_flight_ + reserve_ <= total_;
}

bool ReplyBudget::room_to_start() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return in_flight_ + set_aside_ + reserve_ <= total_;
}

void ReplyBudget::set_aside() {
    std::lock_guard<std::mutex> hold(mutex_);
    set_aside_ += reserve_;
}

void ReplyBudget::give_back() {
    std::lock_guard<std::mutex> hold(mutex_);
    set_aside_ -= reserve_;
}

void ReplyBudget::queued(std::size_t bytes) {
    std::lock_guard<std::mutex> hold(mutex_);
    in_flight_ += bytes;
}

void ReplyBudget::sent(std::size_t bytes) {
    std::lock_guard<std::mutex> hold(mutex_);
    in_flight_ -= bytes;
}

}  // namespace lark::server
