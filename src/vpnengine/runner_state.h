#pragma once
// The tunnel runner's state file "<name>.state": one line that tells the window side where the
// runner is. "starting {pid}" while it sets the tunnel up, "up {pid}" once the tunnel runs,
// "error {text}" when it ended on a failure, the text being the one the user is shown. A runner
// that ends normally removes the file. The runner writes it; the tunnel job and the liveness check
// of a runner of an earlier version (which holds no life lock) read it.
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lark {

// The largest state file that is read: a state line is one short line (an error text at most).
inline constexpr std::size_t max_state_file_bytes = 16384;

enum class RunnerPhase { starting, up, error };

struct RunnerState {
    RunnerPhase phase = RunnerPhase::starting;
    pid_t pid = 0;      // the runner's process, when starting or up
    std::string error;  // when ended on a failure

    static RunnerState starting_now();  // this process, starting
    static RunnerState up_now();        // this process, up
    static RunnerState failed(std::string error);

    // The state file's text.
    std::string format() const;
    // The state of a state file's text; nothing for a text that is none of the three (a
    // "starting" or "up" needs a process id from 1 to INT_MAX).
    static std::optional<RunnerState> parse(std::string_view text);
};

}  // namespace lark
