#include "server/slow_lane.h"

#include <algorithm>

#include "server/worker_threads.h"

namespace lark::server {

SlowLaneWorkers::~SlowLaneWorkers() { stop(); }

void SlowLaneWorkers::start() {
    if (!lane_.takes) return;
    stopping_ = false;
    for (std::size_t i = 0; i < std::max<std::size_t>(lane_.workers, 1); ++i) workers_.emplace_back([this] { work(); });
}

bool SlowLaneWorkers::admit(PendingRequest* pending) {
    if (!lane_.takes || !lane_.takes(pending->request)) return true;
    std::lock_guard<std::mutex> hold(mutex_);
    if (!turns_.enter(pending->client)) return false;
    pending->slow = true;
    return true;
}

std::optional<HttpResponse> SlowLaneWorkers::full(const HttpRequest& request) const {
    if (!lane_.full) return std::nullopt;
    return lane_.full(request);
}

void SlowLaneWorkers::dispatch(PendingRequest* pending) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        turns_.push(pending->client, pending);
    }
    changed_.notify_one();
}

// The lane's workers run its requests in turn; the general workers keep the time of the answers
// they hold back.
void SlowLaneWorkers::work() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        if (const auto next = turns_.pop()) {
            PendingRequest* pending = *next;
            hold.unlock();
            pending->response = answer_(pending->request);
            hold.lock();
            turns_.leave(pending->client);
            hold.unlock();
            done_(pending);
            hold.lock();
        } else if (stopping_) {
            return;
        } else {
            changed_.wait(hold);
        }
    }
}

void SlowLaneWorkers::stop() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    join_all(workers_);
}

}  // namespace lark::server
