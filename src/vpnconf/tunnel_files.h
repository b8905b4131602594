#pragma once
// The names of a tunnel's files in the tunnel folder. The window process and the tunnel runner
// both name them through these helpers, so the two processes always agree.
#include <filesystem>
#include <string>
#include <string_view>

namespace lark {

// The folder with the file name appended as its last component.
std::filesystem::path join_file_name(const std::filesystem::path& folder, std::string file_name);

std::filesystem::path conf_file_path(const std::filesystem::path& folder, std::string_view name);     // "<name>.conf"
std::filesystem::path options_file_path(const std::filesystem::path& folder, std::string_view name);  // "<name>.options"
std::filesystem::path state_file_path(const std::filesystem::path& folder, std::string_view name);    // "<name>.state"
std::filesystem::path stop_file_path(const std::filesystem::path& folder, std::string_view name);     // "<name>.stop"
std::filesystem::path log_file_path(const std::filesystem::path& folder, std::string_view name);      // "<name>.log"

}  // namespace lark
