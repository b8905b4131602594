#include "common/system_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"

namespace lark {

Error system_error(int error_number) { return Error(os_error_text(error_number), error_number); }

Error last_system_error() { return system_error(errno); }

Result<UniqueFd> open_file(const std::filesystem::path& path, int flags, mode_t mode) {
    return open_file_at(AT_FDCWD, path.c_str(), flags, mode);
}

Result<UniqueFd> open_file_at(int folder_fd, const char* name, int flags, mode_t mode) {
    const int fd = ::openat(folder_fd, name, flags | O_CLOEXEC, mode);
    if (fd < 0) return fail(last_system_error());
    return UniqueFd(fd);
}

Result<struct stat> file_status(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(last_system_error());
    return info;
}

Result<struct stat> path_status(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return fail(last_system_error());
    return info;
}

Status change_mode(int fd, mode_t mode) {
    if (::fchmod(fd, mode) != 0) return fail(last_system_error());
    return {};
}

Status sync_file(int fd) {
    if (::fsync(fd) != 0) return fail(last_system_error());
    return {};
}

Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(last_system_error());
    return {};
}

Status remove_entry_at(int folder_fd, const char* name, int flags) {
    if (::unlinkat(folder_fd, name, flags) != 0) return fail(last_system_error());
    return {};
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(last_system_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Status close_file(UniqueFd& file) {
    const int fd = file.release();
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return fail(last_system_error());
    return {};
}

}  // namespace lark
