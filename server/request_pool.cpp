#include "server/request_pool.h"

#include <algorithm>

#include "server/worker_threads.h"

namespace lark::server {

using Clock = std::chrono::steady_clock;

RequestPool::~RequestPool() { stop(); }

void RequestPool::start() {
    for (std::size_t i = 0; i < std::max<std::size_t>(workers_count_, 1); ++i)
        workers_.emplace_back([this] { work(); });
}

void RequestPool::arrived() {
    std::lock_guard<std::mutex> hold(mutex_);
    ++alive_;
}

void RequestPool::forget(PendingRequest* pending) {
    delete pending;
    bool drained = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        drained = --alive_ == 0 && releasing_;
    }
    if (drained) drained_.notify_all();
}

bool RequestPool::stopping() {
    std::lock_guard<std::mutex> hold(mutex_);
    return stopping_;
}

void RequestPool::dispatch(PendingRequest* pending) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        queue_.push_back(pending);
    }
    changed_.notify_one();
}

void RequestPool::settle(PendingRequest* pending) {
    std::unique_lock<std::mutex> hold(mutex_);
    // The workers keep the time of a held answer: one of them looks at the list.
    if (settle_locked(pending, hold)) changed_.notify_one();
}

// The workers are woken one at a time, and only when there is something for one of them to do:
// waking all of them for every request cost more than the requests' own work under load.
void RequestPool::room_freed() {
    bool reads_waiting = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        reads_waiting = !queue_.empty();
    }
    if (reads_waiting) changed_.notify_one();
}

bool RequestPool::runnable(const PendingRequest* pending) const {
    if (!ReplyBudget::needs_room(pending->request) || releasing_ || turned_away(pending)) return true;
    return replies_.room_to_start();
}

bool RequestPool::turned_away(const PendingRequest* pending) const {
    // Replies already handed out leave no room: that changes only as clients read, so the read
    // is answered at once instead of waiting. (Room set aside for replies being built comes back
    // in a moment; a read waits for that.)
    return ReplyBudget::needs_room(pending->request) && !releasing_ && !replies_.room_left();
}

void RequestPool::work() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        // A read waits while the replies in flight leave no room for its reply.
        const auto next =
            std::find_if(queue_.begin(), queue_.end(), [this](const PendingRequest* p) { return runnable(p); });
        // The answer is queued by the event thread when its connection comes back.
        if (PendingRequest* due = held_.take_due(Clock::now(), releasing_)) {
            hold.unlock();
            hooks_.resume(due);
            hold.lock();
        } else if (next != queue_.end()) {
            PendingRequest* pending = *next;
            queue_.erase(next);
            // Another worker keeps the time of the held answers while this one is busy.
            if (!held_.empty()) changed_.notify_one();
            const bool busy_now = turned_away(pending);
            pending->reply_room = ReplyBudget::needs_room(pending->request) && !busy_now;
            if (pending->reply_room) replies_.set_aside();
            hold.unlock();
            pending->response = busy_now ? hooks_.busy(pending->request) : hooks_.answer(pending->request);
            hold.lock();
            if (pending->reply_room) replies_.give_back();
            pending->reply_room = false;
            // This worker looks at the list and the queue again next, so it needs to wake no other
            // for the room it gave back or the answer it holds.
            settle_locked(pending, hold);
        } else if (stopping_ && held_.empty() && queue_.empty()) {
            return;
        } else if (held_.empty()) {
            changed_.wait(hold);
        } else {
            // A copy: another worker may send that answer and free its entry while this one waits.
            const auto next_due = held_.next_due();
            changed_.wait_until(hold, next_due);
        }
    }
}

bool RequestPool::settle_locked(PendingRequest* pending, std::unique_lock<std::mutex>& hold) {
    const auto held_for = pending->response->hold;
    if (held_for.count() > 0 && !releasing_) {
        held_.hold(Clock::now() + held_for, pending);
        return true;
    }
    hold.unlock();
    hooks_.resume(pending);
    hold.lock();
    return false;
}

void RequestPool::release(std::chrono::seconds grace) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        releasing_ = true;
    }
    changed_.notify_all();
    std::unique_lock<std::mutex> hold(mutex_);
    drained_.wait_for(hold, grace, [this] { return alive_ == 0; });
}

void RequestPool::stop() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        releasing_ = true;
        stopping_ = true;
    }
    changed_.notify_all();
    // The workers finish what is queued and held (each resumes its connection).
    join_all(workers_);
}

}  // namespace lark::server
