#pragma once
// Processes and waits for the tunnel tests.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace lark::testing {

// A child of this very executable that only waits until it is killed.
class SameProgramChild {
public:
    SameProgramChild() : pid_(::fork()) {
        if (pid_ == 0)
            for (;;) ::pause();
    }
    ~SameProgramChild() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    SameProgramChild(const SameProgramChild&) = delete;
    SameProgramChild& operator=(const SameProgramChild&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

// Waits, checking often, until the condition holds; false when it still does not after the
// limit, which only a broken build reaches.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace lark::testing
