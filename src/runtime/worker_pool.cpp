#include "runtime/worker_pool.h"

#include <algorithm>

namespace lark {

WorkerPool::WorkerPool(std::size_t thread_count) {
    threads_.reserve(thread_count);
    for (std::size_t i = 0; i < thread_count; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void WorkerPool::run(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

std::size_t WorkerPool::default_thread_count() {
    // Tasks may wait on the network for up to two minutes, so keep several even on a small machine.
    return std::max<std::size_t>(8, std::thread::hardware_concurrency());
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> hold(mutex_);
            wake_.wait(hold, [this] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

}  // namespace lark
