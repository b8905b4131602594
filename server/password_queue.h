#pragma once
// Password hashes (19 MiB and tens of milliseconds each) wait in a queue of their own: only so
// many run at once, and only so many requests may wait for one or run one. That number stays
// below the request workers, so a crowd of sign-ins or renames can never hold every worker while
// other users wait; a request that finds the queue full is turned away at once.
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace lark::server {

class PasswordQueue {
public:
    // `running` hashes at once; `admitted` requests (at least `running`) in the queue in all.
    PasswordQueue(std::size_t running, std::size_t admitted);

    // A place in the queue while it lives; empty when the queue was full.
    class Place {
    public:
        explicit Place(PasswordQueue& queue);
        ~Place();
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        explicit operator bool() const { return admitted_; }
        // Runs the work when its turn comes; only with a place.
        template <class Work>
        auto run(Work&& work) {
            queue_.start();
            struct Finish {
                PasswordQueue& queue;
                ~Finish() { queue.finish(); }
            } finish{queue_};
            return work();
        }

    private:
        PasswordQueue& queue_;
        bool admitted_ = false;
    };

private:
    bool enter();
    void leave();
    void start();
    void finish();

    std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t running_limit_;
    std::size_t admitted_limit_;
    std::size_t running_ = 0;
    std::size_t admitted_ = 0;
};

// The seconds a client is asked to wait when the queue is full.
inline constexpr int password_queue_retry_seconds = 1;

}  // namespace lark::server
