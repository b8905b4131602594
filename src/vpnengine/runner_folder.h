#pragma once
// The tunnel folder as the runner holds it: checked, then opened once, and from then on every
// file the runner reads, writes or removes is reached relative to that descriptor with links
// refused. A folder moved or replaced after the start therefore changes nothing the runner
// touches: it goes on working in the folder it opened.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/held_folder.h"
#include "common/result.h"
#include "common/unique_fd.h"

namespace lark {

// Success for a folder the runner may hold, else the text that says why not. Refused is only
// what could be swapped under the runner: the tunnel folder being a symbolic link, not being a
// folder, or being writable by group or others (who could then swap its files); and a symbolic
// link above it that sits in a folder users other than root can change. A link above it in a
// folder only root can change (a home folder under a linked /home) is accepted.
Status check_runner_folder(const std::filesystem::path& folder);

// check_runner_folder, then the folder held: its path with the links above it resolved (only
// root can change those, as checked) walked from the root with every component checked. The
// folder must belong to the effective user: a runner with rights its user lacks (root through
// sudo, file capabilities) trusts no tunnel file or record in a folder someone else can fill.
Result<HeldFolder> open_runner_folder(const std::filesystem::path& folder);

// How the tunnel job hands the runner the folder it holds: open on this descriptor, with this
// environment entry set to its number. The runner then never walks a path, so a folder swapped
// between the job's look and the runner's start cannot take the runner elsewhere.
inline constexpr int handed_folder_descriptor = 3;
inline constexpr char handed_folder_variable[] = "LARKSPAN_TUNNEL_FOLDER_FD";

// The runner's folder: the one handed over (see above), which must be the effective user's and
// closed to other writers; else, started by hand, the folder at the path (open_runner_folder).
Result<HeldFolder> take_runner_folder(const std::filesystem::path& folder);

// Success when the runner will take this folder handed over, else the text that says why not.
Status check_handed_folder(const HeldFolder& folder);

// The whole regular file of that name in the folder (a link, a FIFO or a device is refused), when
// it holds at most `limit` bytes; a larger one is refused by its size before it is read (the
// error's cause is then EFBIG). The error is the system's text.
Result<std::string> read_folder_file(int folder_fd, std::string_view file_name, std::size_t limit);

// Whether anything of that name is in the folder (a link counts; it is not followed).
bool folder_entry_exists(int folder_fd, std::string_view file_name);

// Removes the entry of that name (a link itself, never what it names); failures are ignored.
void remove_folder_entry(int folder_fd, std::string_view file_name);

// Removes the entry of that name (any failure ignored), then creates it new for writing, mode
// 0600; fails when something of that name appears again meanwhile. The error is the system's.
Result<UniqueFd> create_fresh_file_at(int folder_fd, std::string_view file_name);

}  // namespace lark
