#pragma once
#include <string>

namespace lark {

// Runs one tunnel until it is asked to stop or fails. Returns the process exit code: 0 after an
// orderly stop, 1 when the tunnel could not be set up or failed while running, 2 for a bad name,
// an unusable folder, a tunnel that a live runner already runs, or a log file that cannot be
// created.
int run_tunnel(const std::string& folder, const std::string& name);

}  // namespace lark
