#pragma once
// The runner's check of the tunnel folder it was given, before it touches any file there.
#include <filesystem>

namespace lark {

// A folder (links followed) of which neither the folder itself nor any ancestor up to the root
// is a symbolic link, and whose every part can be examined.
bool is_usable_runner_folder(const std::filesystem::path& folder);

}  // namespace lark
