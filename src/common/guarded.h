#pragma once
// A value behind a mutex that remembers when a holder failed while holding it.
// An ordinary held lock is waited for; a lock left by a failed holder (its guard was
// destroyed while an exception unwound the stack) is reported as poisoned from then on,
// so the owner's commands can answer with their own text ("busy", "capture state is locked").
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace lark {

template <class T>
class Guarded {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)),
              lock_(std::move(other.lock_)),
              exceptions_at_entry_(other.exceptions_at_entry_) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (owner_ && std::uncaught_exceptions() > exceptions_at_entry_) owner_->poisoned_ = true;
        }
        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }
        // For a holder that fails without an exception: every later lock() reports the value
        // as poisoned. The lock is already held here, so nothing is waited for.
        void poison() { owner_->poisoned_ = true; }

    private:
        friend class Guarded;
        explicit Guard(Guarded* owner)
            : owner_(owner), lock_(owner->mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}
        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_;
    };

    Guarded() = default;
    template <class... Args>
    explicit Guarded(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}

    // Waits for the lock; empty when a previous holder failed while holding it.
    std::optional<Guard> lock() {
        Guard guard(this);
        if (poisoned_) return std::nullopt;
        return std::optional<Guard>(std::move(guard));
    }

    // Poisons the value from outside: waits for the lock first, so it must never be called
    // while this thread holds a Guard of the same value (Guard::poison is for that).
    void mark_poisoned() {
        std::lock_guard<std::mutex> hold(mutex_);
        poisoned_ = true;
    }

private:
    std::mutex mutex_;
    bool poisoned_ = false;  // written and read only while mutex_ is held
    T value_{};
};

}  // namespace lark
