#pragma once
// The names of a tunnel's files in the tunnel folder. The window process and the tunnel runner
// both name them through these helpers, so the two processes always agree.
#include <filesystem>
#include <string>
#include <string_view>

namespace lark {

// The folder with the file name appended as its last component.
std::filesystem::path join_file_name(const std::filesystem::path& folder, std::string file_name);

// "<name>.conf", "<name>.options", "<name>.state", "<name>.stop" and "<name>.log".
std::string conf_file_name(std::string_view name);
std::string options_file_name(std::string_view name);
std::string state_file_name(std::string_view name);
std::string stop_file_name(std::string_view name);
std::string log_file_name(std::string_view name);
std::string lock_file_name(std::string_view name);

// The same files in the folder.
std::filesystem::path conf_file_path(const std::filesystem::path& folder, std::string_view name);
std::filesystem::path options_file_path(const std::filesystem::path& folder, std::string_view name);
std::filesystem::path state_file_path(const std::filesystem::path& folder, std::string_view name);
std::filesystem::path stop_file_path(const std::filesystem::path& folder, std::string_view name);
std::filesystem::path log_file_path(const std::filesystem::path& folder, std::string_view name);

// The file name "<name>.<extension>" alone, for a runner that reaches its files through the
// folder's descriptor.
std::string tunnel_file_name(std::string_view name, std::string_view extension);

}  // namespace lark
