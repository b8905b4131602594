#pragma once
// Thin wrappers over the system calls the program uses: each answers its value or an Error whose
// text is the system's ("No such file or directory (os error 2)") and whose cause is the errno
// value, so callers neither repeat the error handling nor lose the cause.
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"

namespace lark {

// The Error of an errno value, and of errno as it is now.
Error system_error(int error_number);
Error last_system_error();

Result<UniqueFd> open_file(const std::filesystem::path& path, int flags, mode_t mode = 0);
Result<UniqueFd> open_file_at(int folder_fd, const char* name, int flags, mode_t mode = 0);
Result<struct stat> file_status(int fd);
Result<struct stat> path_status(const std::filesystem::path& path);
Status change_mode(int fd, mode_t mode);
Status sync_file(int fd);
Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to);
Status remove_entry_at(int folder_fd, const char* name, int flags = 0);
// Writes every byte, carrying on after interruptions and short writes.
Status write_all(int fd, std::string_view bytes);
// Closes now, reporting the failure that a late write error can surface as.
Status close_file(UniqueFd& file);

}  // namespace lark
