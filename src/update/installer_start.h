#pragma once
#include <filesystem>

#include "common/result.h"

namespace lark {

// Starts the program with no arguments and this process's environment, working folder and
// standard streams, and no other open descriptor. It is not waited for: a detached thread reaps
// it when it ends. The error is the system's error text.
Status start_detached(const std::filesystem::path& program);

}  // namespace lark
