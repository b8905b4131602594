#include "server/password_queue.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "server/worker_threads.h"

namespace lark::server {

namespace {

// Below the request workers: a read waiting for a core gets it before a hash does. Linux gives a
// thread its own nice value.
constexpr int hash_nice = 10;

}  // namespace

PasswordQueue::PasswordQueue(std::size_t running, std::size_t admitted)
    : admitted_limit_(std::max(admitted, std::max<std::size_t>(running, 1))) {
    for (std::size_t i = 0; i < std::max<std::size_t>(running, 1); ++i) threads_.emplace_back([this] { serve(); });
}

PasswordQueue::~PasswordQueue() { stop(); }

void PasswordQueue::stop() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    join_all(threads_);
}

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

void PasswordQueue::execute(std::function<void()> work) {
    Job job{std::move(work), nullptr};
    std::unique_lock<std::mutex> hold(mutex_);
    if (stopping_) {
        // No thread is left to run it: the work is done here, as before the queue had threads.
        hold.unlock();
        job.work();
        return;
    }
    jobs_.push_back(&job);
    queued_.notify_one();
    finished_.wait(hold, [&] { return job.done; });
    hold.unlock();
    if (job.failure) std::rethrow_exception(job.failure);
}

void PasswordQueue::serve() {
    // Lowering one's own priority needs no right; it is not raised again.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), hash_nice);
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        queued_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        Job* job = jobs_.front();
        jobs_.pop_front();
        hold.unlock();
        // One request's fault is that request's answer: the thread lives on for the others.
        try {
            job->work();
        } catch (...) {
            job->failure = std::current_exception();
        }
        hold.lock();
        job->done = true;
        finished_.notify_all();
    }
}

PasswordQueue::Place::Place(PasswordQueue& queue) : queue_(queue), admitted_(queue.enter()) {}

PasswordQueue::Place::~Place() {
    if (admitted_) queue_.leave();
}

}  // namespace lark::server
