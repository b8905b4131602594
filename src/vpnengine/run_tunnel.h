#pragma once
#include <string>

namespace lark {

// Runs one tunnel until it is asked to stop or fails. Returns the process exit code: 0 after an
// orderly stop, 1 when the tunnel failed after it had started, 2 for a bad name, an unusable
// folder or a log file that cannot be created.
int run_tunnel(const std::string& folder, const std::string& name);

}  // namespace lark
