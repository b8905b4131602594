#include "vpnengine/stop_signals.h"

#include <atomic>

namespace lark {
namespace {

constexpr std::array<int, 3> stop_signals = {SIGTERM, SIGINT, SIGHUP};

// Lock-free, so the handler may store into it.
std::atomic<int> received_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void note_signal(int number) {
    int none = 0;
    received_signal.compare_exchange_strong(none, number);
}

}  // namespace

StopSignals::StopSignals() {
    received_signal.store(0);
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < stop_signals.size(); ++i) ::sigaction(stop_signals[i], &action, &before_[i]);
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < stop_signals.size(); ++i) ::sigaction(stop_signals[i], &before_[i], nullptr);
}

int StopSignals::received() { return received_signal.load(); }

}  // namespace lark
