#pragma once
// Whether a tunnel's runner is alive.
#include <string_view>

#include "common/held_folder.h"

namespace lark {

// True while a runner holds the tunnel's life lock in the held tunnel folder (runner_lock.h).
// The lock alone decides: the kernel drops it however the runner ends, and no other process can
// hold it for the runner. Neither the state file's process id (a local user can fork until a
// process of theirs gets that id, and copy the runner's command line onto it) nor the runner's
// executable (replaced by an update, or another copy of the program) is asked.
bool tunnel_is_running(const HeldFolder& folder, std::string_view name);

}  // namespace lark
