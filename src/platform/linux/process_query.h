#pragma once
// Questions about processes, answered from /proc.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace lark {

// The path of this process's own executable (/proc/self/exe). The error is the system's text.
Result<std::filesystem::path> own_executable_path();

// True while the process exists and has not ended: a zombie (ended, not yet reaped) or a dead
// process is not running.
bool process_is_running(pid_t pid);

// The path of the process's executable, or nothing when it cannot be read (no such process, a
// zombie, no access).
std::optional<std::filesystem::path> process_image_path(pid_t pid);

}  // namespace lark
