#pragma once
// A folder held by descriptor. A privileged program that works in a folder under a user's home
// must not be steered elsewhere by someone who replaces a folder of the path with a link after
// the program looked at it. So the folder is opened once, every component of its path checked on
// the way down (not a link, owned by a trusted user, not writable by others unless sticky), and
// the descriptor is kept: every later read, write, rename, removal, listing and subfolder is
// reached relative to it, by one plain file name, with links refused. Swapping the path
// afterwards changes nothing the holder touches.
#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "common/result.h"
#include "common/unique_fd.h"

namespace lark {

// Why a folder's path was refused.
enum class FolderProblem {
    symbolic_link,       // a component is a symbolic link
    not_a_folder,        // a component is something other than a folder
    foreign_owner,       // a component belongs to a user who is not trusted
    writable_by_others,  // a component may be written by other users (and is not sticky)
    not_plain,           // the path is relative, or has a ".." component
    system,              // the system refused to open or examine a component
};

struct FolderRefusal {
    FolderProblem problem = FolderProblem::system;
    std::filesystem::path folder;     // the folder asked for
    std::filesystem::path component;  // the component that failed the check
    Error system;                     // the system's error, for FolderProblem::system

    // "The folder <folder> cannot be used: <component> is a symbolic link." and the like.
    std::string text() const;
    // The reason alone: "<component> is a symbolic link".
    std::string reason() const;
    // The errno value that stands for the problem (ELOOP, ENOTDIR, EPERM, EACCES, EINVAL, or the
    // system's own), for callers whose text is the system's; it is the cause of open()'s error.
    int error_number() const;
};

struct FolderRules {
    // Who may own the components above the folder: root, this process's users and, for root
    // started through sudo, the user who started it.
    std::vector<uid_t> trusted_owners;
    // The folder itself must belong to this process's effective user.
    bool folder_is_ours = true;
    // Missing components are created with mode 0700 (whatever the umask).
    bool create_missing = false;
    // An existing folder of ours that others may read or enter is closed to them (mode 0700).
    bool close_to_others = false;
};

// Root, the effective and real users, and SUDO_UID when the process is root through sudo.
std::vector<uid_t> trusted_folder_owners();

// The default rules: trusted_folder_owners(), the folder our own, nothing created or changed.
FolderRules default_folder_rules();

// One entry of a folder listing; `kind` as fstatat reports it without following links.
struct FolderEntry {
    std::string name;
    mode_t type = 0;  // S_IFREG, S_IFDIR, S_IFLNK, ...
    bool is_file() const { return S_ISREG(type); }
    bool is_folder() const { return S_ISDIR(type); }
};

// A plain file name: not empty, no '/', no NUL, not "." or "..".
bool is_plain_file_name(std::string_view name);

class HeldFolder {
public:
    // Opens the folder at the absolute path, walking it from the root under the rules. A link
    // above the folder is followed only where nobody but root can change it.
    static std::expected<HeldFolder, FolderRefusal> open_checked(const std::filesystem::path& path,
                                                                 const FolderRules& rules);
    // The same, the refusal as its text.
    static Result<HeldFolder> open(const std::filesystem::path& path, const FolderRules& rules);
    static Result<HeldFolder> open(const std::filesystem::path& path) { return open(path, default_folder_rules()); }
    // A folder handed over already open (a descriptor inherited from the process that holds it),
    // its path only for texts: it must be a folder of this process's effective user that no one
    // else may write to. No path is walked.
    static Result<HeldFolder> adopt(UniqueFd fd, const std::filesystem::path& path);

    HeldFolder(HeldFolder&&) noexcept = default;
    HeldFolder& operator=(HeldFolder&&) noexcept = default;

    // The path the folder was opened at: for texts, and for children that re-open and check it
    // themselves. Never used to reach anything.
    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_.get(); }

    // The subfolder `name`, not a link, created with mode 0700 when missing and `create` is set.
    Result<HeldFolder> subfolder(std::string_view name, bool create = true) const;
    // Creates the subfolder `name` with mode 0700; an existing folder (not a link) passes.
    Status create_subfolder(std::string_view name) const;
    // Whether the path still names this very folder (not a link, nor another folder put in its
    // place). Only for telling the user: nothing is ever reached through the path. The error says
    // the folder was moved or replaced; its cause is ESTALE.
    Status check_still_in_place() const;
    // Takes from other users any right on the folder itself (mode 0700).
    Status close_to_others() const;

    // Reads the whole file `name` (a link there fails with the system's ELOOP text).
    Result<std::string> read(std::string_view name) const;
    // The same for a file of at most `limit` bytes: a larger one is refused by its size before it
    // is read (read_file_at_most_at).
    Result<std::string> read_at_most(std::string_view name, std::size_t limit) const;
    // Replaces `name` through "<name>.tmp", created 0600, flushed and renamed over it.
    Status write_atomically(std::string_view name, std::string_view bytes, const AtomicWriteHooks& hooks = {}) const;
    // Writes `name` in place (created 0600, emptied first), for small polled files.
    Status write_in_place(std::string_view name, std::string_view bytes) const;
    // Renames `name` to its first free kept-copy name ("<name>.bak", "<name>.bak2", ...).
    Result<std::string> move_aside(std::string_view name) const;
    // Renames within the folder, replacing an existing `to`.
    Status rename(std::string_view from, std::string_view to) const;
    // Renames `from` here to `to` in the other held folder.
    Status move_to(std::string_view from, const HeldFolder& target, std::string_view to) const;
    // Removes the file (or link) `name`; a folder there is refused.
    Status remove(std::string_view name) const;
    // Removes the empty subfolder `name`.
    Status remove_subfolder(std::string_view name) const;
    // Every entry but "." and "..", in the order the system gives.
    Result<std::vector<FolderEntry>> list() const;
    // Opens `name` with the flags (O_NOFOLLOW and O_CLOEXEC added; mode for O_CREAT).
    Result<UniqueFd> open_file(std::string_view name, int flags, mode_t mode = 0) const;
    // The entry's status, a link described as the link.
    Result<struct stat> status(std::string_view name) const;

private:
    HeldFolder(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
    // The walk of open_checked over `path`, for the folder the caller named `named`; a link above
    // the folder that only root can change is followed (at most a few of them).
    static std::expected<HeldFolder, FolderRefusal> open_walking(const std::filesystem::path& path,
                                                                 const std::filesystem::path& named,
                                                                 const FolderRules& rules, int links_followed);

    UniqueFd fd_;
    std::filesystem::path path_;
};

}  // namespace lark
