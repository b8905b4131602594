#include "vpnengine/runner_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/files.h"
#include "common/system_calls.h"
#include "vpnconf/tunnel_files.h"

namespace lark {
namespace {

// A removal of the lock file between our open and our lock (a tunnel deleted meanwhile) leaves
// the lock on an inode nobody else can find; the open is then repeated, a few times at most.
constexpr int lock_attempts = 8;

struct flock whole_file_lock(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end, however the file grows
    return lock;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool lock_is_held(int fd) {
    struct flock lock = whole_file_lock(F_WRLCK);
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
    return lock.l_type != F_UNLCK;
}

}  // namespace

Result<UniqueFd> take_runner_lock(int folder_fd, std::string_view name) {
    const std::string file_name = tunnel_file_name(name, "lock");
    for (int attempt = 0; attempt < lock_attempts; ++attempt) {
        // O_NONBLOCK: a FIFO planted under the name must not hang the runner.
        LARK_TRY(UniqueFd file, open_file_at(folder_fd, file_name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK,
                                             private_file_mode));
        LARK_TRY(const struct stat opened, file_status(file.get()));
        if (!S_ISREG(opened.st_mode)) return fail(system_error(EINVAL));
        struct flock lock = whole_file_lock(F_WRLCK);
        if (::fcntl(file.get(), F_OFD_SETLK, &lock) != 0) {
            const int error = errno == EACCES ? EAGAIN : errno;
            return fail(system_error(error));
        }
        struct stat named {};
        if (::fstatat(folder_fd, file_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(named, opened)) {
            if (::ftruncate(file.get(), 0) != 0) {
                // The note of an earlier runner stays; a note is only a hint.
            }
            return file;
        }
    }
    return fail(system_error(EAGAIN));
}

bool runner_lock_is_held(int folder_fd, std::string_view name) {
    const std::string file_name = tunnel_file_name(name, "lock");
    const UniqueFd file(::openat(folder_fd, file_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return file && lock_is_held(file.get());
}

void write_runner_note(int lock_fd, std::string_view note) {
    std::string line(note.substr(0, note.find('\n')));
    line += '\n';
    if (::ftruncate(lock_fd, 0) != 0) return;
    if (::pwrite(lock_fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
        // A note that could not be written is only missing from the window.
    }
}

std::string read_runner_note(int folder_fd, std::string_view name) {
    const std::string file_name = tunnel_file_name(name, "lock");
    const UniqueFd file(::openat(folder_fd, file_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file || !lock_is_held(file.get())) return {};
    char buffer[1024];
    const ssize_t count = ::pread(file.get(), buffer, sizeof buffer, 0);
    if (count <= 0) return {};
    std::string note(buffer, static_cast<std::size_t>(count));
    return note.substr(0, note.find('\n'));
}

}  // namespace lark
