#include "common/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"
#include "common/system_calls.h"

namespace lark {
namespace {

constexpr const char* not_a_regular_file_text = "not a regular file";

ReadFailure read_failure(int error_number) { return ReadFailure{error_number, os_error_text(error_number)}; }

// Opens for writing with the private mode, exactly, whatever the umask.
Result<UniqueFd> open_private(const std::filesystem::path& path, int flags) {
    LARK_TRY(UniqueFd file, open_file(path, O_WRONLY | O_NOFOLLOW | flags, private_file_mode));
    LARK_CHECK(change_mode(file.get(), private_file_mode));
    return file;
}

// Makes a finished rename survive a power loss; a folder that cannot be flushed changes nothing
// about the outcome of the write.
void flush_folder_quietly(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

enum class NoReplace { moved, taken, failed };

// Renames without replacing an existing entry. Where the file system has no such rename, a
// hard link followed by removing the old name does the same.
NoReplace rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                   int& error_number) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return NoReplace::moved;
    if (errno == EEXIST) return NoReplace::taken;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        error_number = errno;
        return NoReplace::failed;
    }
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return NoReplace::taken;
        error_number = errno;
        return NoReplace::failed;
    }
    if (::unlink(from.c_str()) != 0) {
        error_number = errno;
        ::unlink(to.c_str());
        return NoReplace::failed;
    }
    return NoReplace::moved;
}

}  // namespace

bool ReadFailure::missing() const { return error_number == ENOENT; }

std::expected<std::string, ReadFailure> read_whole_file(const std::filesystem::path& path) {
    // Not blocking: a pipe put in place of a file must not stall the caller.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file) return std::unexpected(read_failure(errno));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return std::unexpected(read_failure(errno));
    if (S_ISDIR(info.st_mode)) return std::unexpected(read_failure(EISDIR));
    if (!S_ISREG(info.st_mode)) return std::unexpected(ReadFailure{0, not_a_regular_file_text});
    std::string bytes;
    if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(read_failure(errno));
        }
        if (count == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    return temporary;
}

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             const AtomicWriteHooks& hooks) {
    const std::filesystem::path temporary = temporary_path_for(target);
    // A left-over temporary file (or a link someone put there) is removed, so the new one is
    // ours alone, created with the private mode.
    ::unlink(temporary.c_str());
    LARK_TRY(UniqueFd file, open_private(temporary, O_CREAT | O_EXCL));
    LARK_CHECK(write_all(file.get(), bytes));
    // Flushed before the rename: after a power loss the target holds the old or the new bytes,
    // never an empty file.
    LARK_CHECK(sync_file(file.get()));
    LARK_CHECK(close_file(file));
    if (hooks.after_temporary_written) hooks.after_temporary_written();
    LARK_CHECK(rename_file(temporary, target));
    flush_folder_quietly(target.parent_path());
    return {};
}

Status write_file_in_place(const std::filesystem::path& path, std::string_view bytes) {
    LARK_TRY(UniqueFd file, open_private(path, O_CREAT | O_TRUNC));
    LARK_CHECK(write_all(file.get(), bytes));
    return close_file(file);
}

std::string kept_copy_name(std::string_view file_name, unsigned long long n) {
    std::string name(file_name);
    name += ".bak";
    if (n >= 2) name += std::to_string(n);
    return name;
}

Result<std::filesystem::path> move_aside(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    const std::filesystem::path folder = file.parent_path();
    for (unsigned long long n = 1;; ++n) {
        const std::filesystem::path candidate = folder / kept_copy_name(name, n);
        int error_number = 0;
        switch (rename_without_replacing(file, candidate, error_number)) {
            case NoReplace::moved: return candidate;
            case NoReplace::taken: continue;
            case NoReplace::failed: return fail(system_error(error_number));
        }
    }
}

}  // namespace lark
