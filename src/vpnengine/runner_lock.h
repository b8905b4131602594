#pragma once
// The runner's life lock. A runner holds an exclusive open-file-description lock on
// "<name>.lock" in its tunnel folder from before it touches any other file until it ends; the
// kernel drops the lock when the runner's last descriptor closes, however the runner ends. So the
// lock says whether a runner lives, whichever copy of the program started it and whatever became
// of that executable since.
//
// A separate file, not one of the tunnel's other files: the state file and the log are created
// anew at each start and the tunnel file and options file are replaced by renames, so a lock on
// any of them would stay on an inode that the folder no longer names.
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"

namespace lark {

// Opens (creating it, mode 0600, links refused) "<name>.lock" in the folder of the descriptor and
// takes the lock without waiting. The error's cause is EAGAIN when another runner holds it.
Result<UniqueFd> take_runner_lock(int folder_fd, std::string_view name);

// The runner's note for the window while it runs, kept in the lock file (emptied when the lock is
// taken): one line, such as why DNS could not be set. Failures are ignored.
void write_runner_note(int lock_fd, std::string_view note);

// The note of a runner that holds the lock in the tunnel folder open as `folder_fd`; empty when there is none or no
// runner holds it.
std::string read_runner_note(int folder_fd, std::string_view name);

// True while some process holds the lock in the tunnel folder open as `folder_fd`. Only asks
// (F_OFD_GETLK): never takes the lock, so asking can never make a starting runner fail. A missing
// lock file is not held.
bool runner_lock_is_held(int folder_fd, std::string_view name);

}  // namespace lark
