#include "platform/linux/process_query.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/files.h"
#include "common/system_calls.h"

namespace lark {
namespace {

std::filesystem::path proc_entry(pid_t pid, const char* leaf) {
    return std::filesystem::path("/proc") / std::to_string(pid) / leaf;
}

Result<std::filesystem::path> read_link(const std::filesystem::path& link) {
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length < 0) return fail(last_system_error());
    if (static_cast<std::size_t>(length) == target.size()) return fail(system_error(ENAMETOOLONG));
    target.resize(static_cast<std::size_t>(length));
    return std::filesystem::path(target);
}

}  // namespace

Result<std::filesystem::path> own_executable_path() { return read_link("/proc/self/exe"); }

bool process_is_running(pid_t pid) {
    if (pid <= 0) return false;
    const auto stat = read_whole_file(proc_entry(pid, "stat"));
    if (!stat) return false;
    // "pid (command) S ...": the command may hold any byte, so the state follows the last ")".
    const std::size_t close = stat->rfind(')');
    if (close == std::string::npos || close + 2 >= stat->size()) return false;
    const char state = (*stat)[close + 2];
    return state != 'Z' && state != 'X' && state != 'x';
}

std::optional<std::filesystem::path> process_image_path(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    auto path = read_link(proc_entry(pid, "exe"));
    if (!path) return std::nullopt;
    return std::move(*path);
}

}  // namespace lark
