#pragma once
// The one place where the program reads and writes its own files: whole-file reads with the
// failure kind kept, atomic replacement through a private temporary file, and moving a damaged
// file aside without ever replacing an earlier kept copy.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace lark {

// Mode of every file the program writes: the files may hold account tokens and private keys.
inline constexpr unsigned private_file_mode = 0600;

// The whole file. A folder, a pipe or a device at the path is a failure, never a wait. The
// error's text is the system's error text (or a short description of the kind) and its cause
// the errno value (0 when the failure has no system code).
Result<std::string> read_whole_file(const std::filesystem::path& path);

// The same for the entry `name` of the open folder `folder_fd` (or AT_FDCWD), opened with the
// extra open flags given (O_NOFOLLOW to refuse a link).
Result<std::string> read_whole_file_at(int folder_fd, const char* name, int extra_flags = 0);

// The whole file when it holds at most `limit` bytes. A larger one is refused by its size, taken
// from the opened file, before any of it is read, and a file that grows meanwhile is read no
// further than one byte past the limit: so a huge or growing file costs neither time nor memory.
// The refusal's cause is EFBIG; other failures are those of read_whole_file_at.
Result<std::string> read_file_at_most_at(int folder_fd, const char* name, std::size_t limit, int extra_flags = 0);

// Whether a failed read found nothing at the path.
bool is_missing_file(const Error& failure);

// Whether a failed bounded read refused the file for its size.
bool is_too_large_file(const Error& failure);

// "<target>.tmp", in the target's folder: "settings.json.tmp", "home.conf.tmp".
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

struct AtomicWriteHooks {
    // Runs once the temporary file is complete, flushed and closed, before the rename.
    std::function<void()> after_temporary_written;
};

// Writes the bytes to temporary_path_for(target), created afresh with mode 0600 (whatever the
// umask; a left-over temporary file is replaced, never written through), flushes them to the
// disk and renames the file over the target. The target is never seen half written. On failure
// the error is the system's error text alone and the target is unchanged; a temporary file that
// could not be written whole is removed again (a full disk keeps no half-written copy taking its
// space), one written whole whose rename failed stays until the next good save replaces it.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             const AtomicWriteHooks& hooks = {});

// The same for the entry `name` (one file name, no folder) of the open folder `folder_fd`;
// neither the temporary file nor the target is ever reached through a link.
Status write_file_atomically_at(int folder_fd, const std::string& name, std::string_view bytes,
                                const AtomicWriteHooks& hooks = {});

// Writes the bytes into the file in place (created with mode 0600, emptied first when it
// exists), for small files that readers only poll. The error is the system's error text.
Status write_file_in_place(const std::filesystem::path& path, std::string_view bytes);
Status write_file_in_place_at(int folder_fd, const std::string& name, std::string_view bytes);

// The name of the n-th kept copy of a file named `file_name`: "<name>.bak" for n = 1,
// "<name>.bak<n>" from 2 on.
std::string kept_copy_name(std::string_view file_name, unsigned long long n);

// Renames the file, in its own folder, to the first kept-copy name that is free, trying
// n = 1, 2, 3, ... without limit. An entry of any kind (file, folder, link) makes a name
// taken; an existing entry is never replaced, even when one appears between two attempts.
// Returns the new path; the error is the system's error text, and the file then stays.
Result<std::filesystem::path> move_aside(const std::filesystem::path& file);

// The same for the entry `name` of the open folder `folder_fd`; returns the kept copy's name.
Result<std::string> move_aside_at(int folder_fd, const std::string& name);

}  // namespace lark
