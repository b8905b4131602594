#include "common/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "common/system_calls.h"

namespace lark {
namespace {

constexpr const char* not_a_regular_file_text = "not a regular file";

// Opens for writing with the private mode, exactly, whatever the umask. A link at the name is
// refused, never written through.
Result<UniqueFd> open_private(int folder_fd, const std::string& name, int flags) {
    LARK_TRY(UniqueFd file, open_file_at(folder_fd, name.c_str(), O_WRONLY | O_NOFOLLOW | flags, private_file_mode));
    LARK_CHECK(change_mode(file.get(), private_file_mode));
    return file;
}

// The folder of a path given whole, for the functions that work relative to a folder.
Result<UniqueFd> open_parent_folder(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    return open_file(parent.empty() ? std::filesystem::path(".") : parent, O_RDONLY | O_DIRECTORY);
}

enum class NoReplace { moved, taken, failed };

// Renames without replacing an existing entry. Where the file system has no such rename, a
// hard link followed by removing the old name does the same.
NoReplace rename_without_replacing(int folder_fd, const char* from, const char* to, int& error_number) {
    if (::renameat2(folder_fd, from, folder_fd, to, RENAME_NOREPLACE) == 0) return NoReplace::moved;
    if (errno == EEXIST) return NoReplace::taken;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        error_number = errno;
        return NoReplace::failed;
    }
    if (::linkat(folder_fd, from, folder_fd, to, 0) != 0) {
        if (errno == EEXIST) return NoReplace::taken;
        error_number = errno;
        return NoReplace::failed;
    }
    if (::unlinkat(folder_fd, from, 0) != 0) {
        error_number = errno;
        ::unlinkat(folder_fd, to, 0);
        return NoReplace::failed;
    }
    return NoReplace::moved;
}

}  // namespace

bool is_missing_file(const Error& failure) { return failure.cause() == ENOENT; }

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    return read_whole_file_at(AT_FDCWD, path.c_str());
}

namespace {

// The file's bytes, refused by its size when `limit` is given and the file is larger.
Result<std::string> read_file_at(int folder_fd, const char* name, std::optional<std::size_t> limit, int extra_flags) {
    // Not blocking: a pipe put in place of a file must not stall the caller.
    UniqueFd file(::openat(folder_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extra_flags));
    if (!file) return fail(system_error(errno));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return fail(system_error(errno));
    if (S_ISDIR(info.st_mode)) return fail(system_error(EISDIR));
    if (!S_ISREG(info.st_mode)) return fail(not_a_regular_file_text);
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
    if (limit && size > *limit) return fail(system_error(EFBIG));
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    char buffer[65536];
    for (;;) {
        // One byte past the limit is enough to know the file has outgrown it.
        std::size_t wanted = sizeof buffer;
        if (limit) wanted = std::min(wanted, *limit + 1 - bytes.size());
        const ssize_t count = ::read(file.get(), buffer, wanted);
        if (count < 0) {
            if (errno == EINTR) continue;
            return fail(system_error(errno));
        }
        if (count == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
        if (limit && bytes.size() > *limit) return fail(system_error(EFBIG));
    }
    return bytes;
}

}  // namespace

Result<std::string> read_whole_file_at(int folder_fd, const char* name, int extra_flags) {
    return read_file_at(folder_fd, name, std::nullopt, extra_flags);
}

Result<std::string> read_file_at_most_at(int folder_fd, const char* name, std::size_t limit, int extra_flags) {
    return read_file_at(folder_fd, name, limit, extra_flags);
}

bool is_too_large_file(const Error& failure) { return failure.cause() == EFBIG; }

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    return temporary;
}

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             const AtomicWriteHooks& hooks) {
    LARK_TRY(const UniqueFd folder, open_parent_folder(target));
    return write_file_atomically_at(folder.get(), target.filename().string(), bytes, hooks);
}

Status write_file_atomically_at(int folder_fd, const std::string& name, std::string_view bytes,
                                const AtomicWriteHooks& hooks) {
    const std::string temporary = temporary_path_for(name).string();
    // A left-over temporary file (or a link someone put there) is removed, so the new one is
    // ours alone, created with the private mode.
    ::unlinkat(folder_fd, temporary.c_str(), 0);
    LARK_TRY(UniqueFd file, open_private(folder_fd, temporary, O_CREAT | O_EXCL));
    // From here on a failure takes the temporary file with it.
    const auto written = [&]() -> Status {
        LARK_CHECK(write_all(file.get(), bytes));
        // Flushed before the rename: after a power loss the target holds the old or the new
        // bytes, never an empty file.
        LARK_CHECK(sync_file(file.get()));
        return close_file(file);
    }();
    if (!written) {
        ::unlinkat(folder_fd, temporary.c_str(), 0);
        return written;
    }
    if (hooks.after_temporary_written) hooks.after_temporary_written();
    // A whole temporary file whose rename failed stays: the next good save replaces it.
    if (::renameat(folder_fd, temporary.c_str(), folder_fd, name.c_str()) != 0) return fail(last_system_error());
    // Makes the finished rename survive a power loss; a folder that cannot be flushed changes
    // nothing about the outcome of the write.
    ::fsync(folder_fd);
    return {};
}

Status write_file_in_place(const std::filesystem::path& path, std::string_view bytes) {
    LARK_TRY(const UniqueFd folder, open_parent_folder(path));
    return write_file_in_place_at(folder.get(), path.filename().string(), bytes);
}

Status write_file_in_place_at(int folder_fd, const std::string& name, std::string_view bytes) {
    LARK_TRY(UniqueFd file, open_private(folder_fd, name, O_CREAT | O_TRUNC));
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
    LARK_TRY(const UniqueFd folder, open_parent_folder(file));
    LARK_TRY(const std::string kept, move_aside_at(folder.get(), file.filename().string()));
    return file.parent_path() / kept;
}

Result<std::string> move_aside_at(int folder_fd, const std::string& name) {
    for (unsigned long long n = 1;; ++n) {
        std::string candidate = kept_copy_name(name, n);
        int error_number = 0;
        switch (rename_without_replacing(folder_fd, name.c_str(), candidate.c_str(), error_number)) {
            case NoReplace::moved: return candidate;
            case NoReplace::taken: continue;
            case NoReplace::failed: return fail(system_error(error_number));
        }
    }
}

}  // namespace lark
