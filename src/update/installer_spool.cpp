#include "update/installer_spool.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/os_error.h"

namespace lark {
namespace {

constexpr const char* fallback_temporary_name = ".Larkspan-setup.exe.part";

}  // namespace

InstallerSpool::~InstallerSpool() {
    if (!temporary_name_.empty()) ::unlinkat(folder_fd_, temporary_name_.c_str(), 0);
}

Status InstallerSpool::open() {
    file_.reset(::openat(folder_fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0700));
    if (!file_ && (errno == EOPNOTSUPP || errno == EISDIR)) {
        ::unlinkat(folder_fd_, fallback_temporary_name, 0);
        file_.reset(
            ::openat(folder_fd_, fallback_temporary_name, O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0700));
        if (file_) temporary_name_ = fallback_temporary_name;
    }
    if (!file_) return fail(last_os_error_text());
    struct stat info {};
    if (::fstat(file_.get(), &info) != 0) return fail(last_os_error_text());
    device_ = info.st_dev;
    inode_ = info.st_ino;
    return {};
}

Status InstallerSpool::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(file_.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error_text());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Status InstallerSpool::keep_as(const char* name) {
    // The mode of a new file is cut by the umask; an installer must be executable by its owner.
    if (::fchmod(file_.get(), 0700) != 0 || ::fsync(file_.get()) != 0) return fail(last_os_error_text());
    if (::unlinkat(folder_fd_, name, 0) != 0 && errno != ENOENT) return fail(last_os_error_text());
    const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
    if (temporary_name_.empty()) {
        if (::linkat(AT_FDCWD, self.c_str(), folder_fd_, name, AT_SYMLINK_FOLLOW) != 0)
            return fail(last_os_error_text());
    } else {
        if (::renameat2(folder_fd_, temporary_name_.c_str(), folder_fd_, name, RENAME_NOREPLACE) != 0)
            return fail(last_os_error_text());
        temporary_name_.clear();
    }
    // An executable cannot start while a descriptor may still write to it. The file stays open
    // for reading, so that its inode number cannot pass to another file while the spool lives.
    UniqueFd reader(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
    if (!reader) return fail(last_os_error_text());
    file_ = std::move(reader);
    return {};
}

Result<UniqueFd> InstallerSpool::open_kept(const char* name) const {
    UniqueFd kept(::openat(folder_fd_, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!kept) return fail(last_os_error_text());
    struct stat info {};
    if (::fstat(kept.get(), &info) != 0) return fail(last_os_error_text());
    if (info.st_dev != device_ || info.st_ino != inode_) return fail(os_error_text(ESTALE));
    return kept;
}

}  // namespace lark
