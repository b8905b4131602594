#pragma once
// Whether a tunnel's runner is alive: the runner's life lock (runner_lock.h), or, for a runner of
// an earlier version that holds no such lock, the process its state file names.
#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "common/held_folder.h"

namespace lark {

// True while a runner holds the tunnel's lock, or while "<name>.state" says the runner is starting
// or up (runner_state.h) and that process is a live runner of this tunnel (is_runner_of). Neither asks which
// executable the runner was started from, so a runner stays known after the program file was
// replaced by an update or when another copy of the program started it.
bool tunnel_is_running(const std::filesystem::path& folder, std::string_view name);
// The same, the state file read through the held tunnel folder.
bool tunnel_is_running(const HeldFolder& folder, std::string_view name);

// True when the process lives (not ended, not a zombie) and its command line is the runner mode
// "--vpn-run <folder> <name>" for this tunnel: its folder argument names this folder as text or
// as the same folder on disk.
bool is_runner_of(pid_t pid, const std::filesystem::path& folder, std::string_view name);

}  // namespace lark
