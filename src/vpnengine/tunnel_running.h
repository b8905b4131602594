#pragma once
// Whether a tunnel's runner is alive, from its state file and the process it names.
#include <filesystem>
#include <string_view>

#include "common/held_folder.h"

namespace lark {

// True when "<name>.state" holds "starting {pid}" or "up {pid}" and that process is running
// (not ended, not a zombie) with this program's own executable as its image.
bool tunnel_is_running(const std::filesystem::path& folder, std::string_view name);
// The same, the state file read through the held tunnel folder.
bool tunnel_is_running(const HeldFolder& folder, std::string_view name);

// The same with the runner's executable given (the program a job starts as its runner).
bool tunnel_is_running(const HeldFolder& folder, std::string_view name, const std::filesystem::path& runner_program);

}  // namespace lark
