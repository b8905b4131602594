#include "vpnconf/tunnel_files.h"

#include <utility>

namespace lark {
namespace {

std::filesystem::path tunnel_file(const std::filesystem::path& folder, std::string_view name,
                                  std::string_view extension) {
    return join_file_name(folder, tunnel_file_name(name, extension));
}

}  // namespace

std::string tunnel_file_name(std::string_view name, std::string_view extension) {
    std::string file_name(name);
    file_name.append(".").append(extension);
    return file_name;
}

std::string conf_file_name(std::string_view name) { return tunnel_file_name(name, "conf"); }
std::string options_file_name(std::string_view name) { return tunnel_file_name(name, "options"); }
std::string state_file_name(std::string_view name) { return tunnel_file_name(name, "state"); }
std::string stop_file_name(std::string_view name) { return tunnel_file_name(name, "stop"); }
std::string log_file_name(std::string_view name) { return tunnel_file_name(name, "log"); }
std::string lock_file_name(std::string_view name) { return tunnel_file_name(name, "lock"); }

std::filesystem::path join_file_name(const std::filesystem::path& folder, std::string file_name) {
    return folder / std::filesystem::path(std::move(file_name));
}

std::filesystem::path conf_file_path(const std::filesystem::path& folder, std::string_view name) {
    return tunnel_file(folder, name, "conf");
}
std::filesystem::path options_file_path(const std::filesystem::path& folder, std::string_view name) {
    return tunnel_file(folder, name, "options");
}
std::filesystem::path state_file_path(const std::filesystem::path& folder, std::string_view name) {
    return tunnel_file(folder, name, "state");
}
std::filesystem::path stop_file_path(const std::filesystem::path& folder, std::string_view name) {
    return tunnel_file(folder, name, "stop");
}
std::filesystem::path log_file_path(const std::filesystem::path& folder, std::string_view name) {
    return tunnel_file(folder, name, "log");
}

}  // namespace lark
