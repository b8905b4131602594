#pragma once
// Password hashes (19 MiB and tens of milliseconds each) wait in a queue of their own: only so
// many run at once, on threads of the queue's own that run below the request workers' priority,
// and only so many requests may wait for one or run one. That number stays below the request
// workers, so a crowd of sign-ins or renames can never hold every worker while other users wait;
// a request that finds the queue full is turned away at once. Ran on the workers themselves, a
// crowd's hashes took the cores from the reads of everyone else.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lark::server {

class PasswordQueue {
public:
    // `running` hashes at once; `admitted` requests (at least `running`) in the queue in all.
    PasswordQueue(std::size_t running, std::size_t admitted);
    ~PasswordQueue();
    PasswordQueue(const PasswordQueue&) = delete;
    PasswordQueue& operator=(const PasswordQueue&) = delete;

    // Ends the hash threads once the work given to them is done.
    void stop();

    // A place in the queue while it lives; empty when the queue was full.
    class Place {
    public:
        explicit Place(PasswordQueue& queue);
        ~Place();
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        explicit operator bool() const { return admitted_; }
        // Runs the work on a hash thread when its turn comes and gives what it gave; only with a
        // place. Should the work throw, the exception comes out here, on the request's own thread,
        // where the request is answered 500; the hash thread goes on with the next work.
        template <class Work>
        auto run(Work&& work) {
            std::optional<decltype(work())> result;
            queue_.execute([&] { result.emplace(work()); });
            return std::move(*result);
        }

    private:
        PasswordQueue& queue_;
        bool admitted_ = false;
    };

private:
    struct Job {
        std::function<void()> work;
        std::exception_ptr failure;
        bool done = false;
    };
    bool enter();
    void leave();
    // Runs the job on a hash thread and returns once it is done.
    void execute(std::function<void()> work);
    void serve();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::size_t admitted_limit_;
    std::size_t admitted_ = 0;
    std::deque<Job*> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The seconds a client is asked to wait when the queue is full.
inline constexpr int password_queue_retry_seconds = 1;

}  // namespace lark::server
