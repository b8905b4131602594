#pragma once
// The worker pool on which task commands run. Tasks are never cancelled; one still running when
// the process ends simply ends with it.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lark {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t thread_count);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Waits for queued tasks to finish. The desktop process never destroys its pool.
    ~WorkerPool();

    void run(std::function<void()> task);

    static std::size_t default_thread_count();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace lark
