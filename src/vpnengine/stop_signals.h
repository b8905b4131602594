#pragma once
// The runner's answer to SIGTERM, SIGINT and SIGHUP (a shutdown, a logout, Ctrl-C, a closed
// terminal): the same orderly stop as a stop request, so the resolver file, the policy rules and
// the state file are given back, never left as a killed runner leaves them.
#include <signal.h>

#include <array>

namespace lark {

// While it lives, the three signals only note that they came. Make it on the main thread before
// any other thread starts (threads started later share the handlers); its end puts back the
// handling there was.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The number of the first stop signal that came, or 0.
    static int received();

private:
    std::array<struct sigaction, 3> before_{};
};

}  // namespace lark
