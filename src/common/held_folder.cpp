#include "common/held_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <memory>
#include <optional>

#include "common/environment.h"
#include "common/system_calls.h"

namespace lark {
namespace {

constexpr mode_t private_folder_mode = 0700;

std::unexpected<FolderRefusal> refuse(FolderProblem problem, const std::filesystem::path& folder,
                                      const std::filesystem::path& component, Error system = {}) {
    return std::unexpected(FolderRefusal{problem, folder, component, std::move(system)});
}

bool trusted(const FolderRules& rules, uid_t owner) {
    return std::ranges::find(rules.trusted_owners, owner) != rules.trusted_owners.end();
}

// The checks every component passes once it is open: the folder itself must be ours and closed
// to writers; a folder above it may belong to any trusted user and be writable by others only
// when sticky (others then cannot rename or remove what is not theirs).
std::expected<void, FolderProblem> check_component(const struct stat& info, bool is_folder_itself,
                                                   const FolderRules& rules) {
    if (!S_ISDIR(info.st_mode)) return std::unexpected(FolderProblem::not_a_folder);
    const bool owner_ok =
        is_folder_itself && rules.folder_is_ours ? info.st_uid == ::geteuid() : trusted(rules, info.st_uid);
    if (!owner_ok) return std::unexpected(FolderProblem::foreign_owner);
    const bool others_write = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (others_write && (is_folder_itself || (info.st_mode & S_ISVTX) == 0))
        return std::unexpected(FolderProblem::writable_by_others);
    return {};
}

// Opens the entry `name` of `parent` as a folder without following a link, creating it first when
// asked. The folder itself is opened for reading (it is listed, flushed and changed); a folder
// above it only as a path, which needs no read right.
std::expected<UniqueFd, FolderRefusal> open_component(int parent, const std::string& name, bool is_folder_itself,
                                                      const std::filesystem::path& folder,
                                                      const std::filesystem::path& component,
                                                      const FolderRules& rules) {
    struct stat seen {};
    bool created = false;
    if (::fstatat(parent, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT || !rules.create_missing)
            return refuse(FolderProblem::system, folder, component, last_system_error());
        if (::mkdirat(parent, name.c_str(), private_folder_mode) != 0 && errno != EEXIST)
            return refuse(FolderProblem::system, folder, component, last_system_error());
        created = true;
        if (::fstatat(parent, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
            return refuse(FolderProblem::system, folder, component, last_system_error());
    }
    if (S_ISLNK(seen.st_mode)) return refuse(FolderProblem::symbolic_link, folder, component);
    if (!S_ISDIR(seen.st_mode)) return refuse(FolderProblem::not_a_folder, folder, component);

    const int access = is_folder_itself || created ? O_RDONLY : O_PATH;
    UniqueFd fd(::openat(parent, name.c_str(), access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // Replaced between the look and the open.
        if (errno == ELOOP) return refuse(FolderProblem::symbolic_link, folder, component);
        if (errno == ENOTDIR) return refuse(FolderProblem::not_a_folder, folder, component);
        return refuse(FolderProblem::system, folder, component, last_system_error());
    }
    // mkdir honours the umask; the mode must not.
    if (created && ::fchmod(fd.get(), private_folder_mode) != 0)
        return refuse(FolderProblem::system, folder, component, last_system_error());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return refuse(FolderProblem::system, folder, component, last_system_error());
    if (auto checked = check_component(info, is_folder_itself, rules); !checked)
        return refuse(checked.error(), folder, component);
    if (is_folder_itself && rules.close_to_others && (info.st_mode & 077) != 0 &&
        ::fchmod(fd.get(), private_folder_mode) != 0)
        return refuse(FolderProblem::system, folder, component, last_system_error());
    return fd;
}

Error invalid_name(const std::filesystem::path& folder, std::string_view name) {
    std::string text = "\"";
    text.append(name).append("\" is not a file name in the folder ").append(folder.string());
    return Error(std::move(text), EINVAL);
}

Status from_call(int result) {
    if (result != 0) return fail(last_system_error());
    return {};
}

struct DirCloser {
    void operator()(DIR* listing) const { ::closedir(listing); }
};

}  // namespace

std::string FolderRefusal::reason() const {
    const std::string name = component.string();
    switch (problem) {
        case FolderProblem::symbolic_link: return name + " is a symbolic link";
        case FolderProblem::not_a_folder: return name + " is not a folder";
        case FolderProblem::foreign_owner: return name + " belongs to another user";
        case FolderProblem::writable_by_others: return "other users may write to " + name;
        case FolderProblem::not_plain: return name + " is not an absolute path without \"..\"";
        case FolderProblem::system: break;
    }
    return name + ": " + system.text();
}

int FolderRefusal::error_number() const {
    switch (problem) {
        case FolderProblem::symbolic_link: return ELOOP;
        case FolderProblem::not_a_folder: return ENOTDIR;
        case FolderProblem::foreign_owner: return EPERM;
        case FolderProblem::writable_by_others: return EACCES;
        case FolderProblem::not_plain: return EINVAL;
        case FolderProblem::system: break;
    }
    return system.cause();
}

std::string FolderRefusal::text() const {
    return "The folder " + folder.string() + " cannot be used: " + reason() + ".";
}

std::vector<uid_t> trusted_folder_owners() {
    std::vector<uid_t> owners{0, ::geteuid(), ::getuid()};
    // Root started through sudo works for the user who started it, in that user's home.
    if (::getuid() == 0 && ::geteuid() == 0) {
        if (const auto sudo_uid = environment_value("SUDO_UID")) {
            uid_t uid = 0;
            const char* end = sudo_uid->data() + sudo_uid->size();
            if (const auto parsed = std::from_chars(sudo_uid->data(), end, uid);
                parsed.ec == std::errc() && parsed.ptr == end)
                owners.push_back(uid);
        }
    }
    std::ranges::sort(owners);
    owners.erase(std::ranges::unique(owners).begin(), owners.end());
    return owners;
}

FolderRules default_folder_rules() { return FolderRules{trusted_folder_owners()}; }

bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

namespace {

// Where a link above the folder leads, when only root can change it: the link sits in a folder
// that root owns and nobody else may write, so nobody but root can put another link in its place
// (a home folder under a linked /home is common). Any other link is refused by the walk.
std::optional<std::filesystem::path> root_only_link_target(int holder, const std::string& name,
                                                           const std::filesystem::path& link) {
    struct stat seen {};
    if (::fstatat(holder, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(seen.st_mode)) return std::nullopt;
    struct stat holder_info {};
    if (::fstat(holder, &holder_info) != 0 || holder_info.st_uid != 0 || (holder_info.st_mode & 022) != 0)
        return std::nullopt;
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(holder, name.c_str(), target, sizeof target - 1);
    if (length <= 0) return std::nullopt;
    const std::filesystem::path text(std::string(target, static_cast<std::size_t>(length)));
    return text.is_absolute() ? text : link.parent_path() / text;
}

// Links followed in one walk at most, against a loop of links.
constexpr int root_link_limit = 8;

}  // namespace

std::expected<HeldFolder, FolderRefusal> HeldFolder::open_checked(const std::filesystem::path& path,
                                                                  const FolderRules& rules) {
    return open_walking(path, path, rules, 0);
}

std::expected<HeldFolder, FolderRefusal> HeldFolder::open_walking(const std::filesystem::path& path,
                                                                  const std::filesystem::path& named,
                                                                  const FolderRules& rules, int links_followed) {
    if (!path.is_absolute()) return refuse(FolderProblem::not_plain, path, path);
    std::vector<std::string> names;
    for (const auto& part : path.relative_path()) {
        std::string name = part.string();
        if (name.empty() || name == ".") continue;
        if (name == "..") return refuse(FolderProblem::not_plain, path, path);
        names.push_back(std::move(name));
    }

    const std::filesystem::path root = "/";
    const int root_access = names.empty() ? O_RDONLY : O_PATH;
    UniqueFd current(::open("/", root_access | O_DIRECTORY | O_CLOEXEC));
    if (!current) return refuse(FolderProblem::system, path, root, last_system_error());
    struct stat root_info {};
    if (::fstat(current.get(), &root_info) != 0) return refuse(FolderProblem::system, path, root, last_system_error());
    if (auto checked = check_component(root_info, names.empty(), rules); !checked)
        return refuse(checked.error(), path, root);

    std::filesystem::path walked = root;
    for (std::size_t i = 0; i < names.size(); ++i) {
        walked /= names[i];
        if (i + 1 < names.size() && links_followed < root_link_limit) {
            if (auto target = root_only_link_target(current.get(), names[i], walked)) {
                for (std::size_t rest = i + 1; rest < names.size(); ++rest) *target /= names[rest];
                return open_walking(target->lexically_normal(), named, rules, links_followed + 1);
            }
        }
        auto next = open_component(current.get(), names[i], i + 1 == names.size(), path, walked, rules);
        if (!next) return std::unexpected(std::move(next).error());
        current = std::move(*next);
    }
    return HeldFolder(std::move(current), named.lexically_normal());
}

Result<HeldFolder> HeldFolder::open(const std::filesystem::path& path, const FolderRules& rules) {
    auto opened = open_checked(path, rules);
    if (!opened) return fail(Error(opened.error().text(), opened.error().error_number()));
    return std::move(*opened);
}

Result<HeldFolder> HeldFolder::adopt(UniqueFd fd, const std::filesystem::path& path) {
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0) return fail(last_system_error());
    if (auto checked = check_component(info, true, default_folder_rules()); !checked) {
        const FolderRefusal refusal{checked.error(), path, path, {}};
        return fail(Error(refusal.text(), refusal.error_number()));
    }
    return HeldFolder(std::move(fd), path.lexically_normal());
}

Result<HeldFolder> HeldFolder::subfolder(std::string_view name, bool create) const {
    if (!is_plain_file_name(name)) return fail(invalid_name(path_, name));
    FolderRules rules = default_folder_rules();
    rules.create_missing = create;
    const std::filesystem::path sub_path = path_ / std::string(name);
    auto opened = open_component(fd_.get(), std::string(name), true, sub_path, sub_path, rules);
    if (!opened) return fail(Error(opened.error().text(), opened.error().error_number()));
    return HeldFolder(std::move(*opened), sub_path);
}

Status HeldFolder::create_subfolder(std::string_view name) const {
    LARK_TRY(const HeldFolder created, subfolder(name, true));
    return {};
}

Status HeldFolder::check_still_in_place() const {
    LARK_TRY(const struct stat held, file_status(fd_.get()));
    struct stat named {};
    const bool same = ::fstatat(AT_FDCWD, path_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(named.st_mode) &&
                      named.st_dev == held.st_dev && named.st_ino == held.st_ino;
    if (same) return {};
    return fail(Error("The folder " + path_.string() + " cannot be used: it was moved or replaced after it was opened.",
                      ESTALE));
}

Status HeldFolder::close_to_others() const {
    LARK_TRY(const struct stat info, file_status(fd_.get()));
    if ((info.st_mode & 077) == 0) return {};
    return change_mode(fd_.get(), private_folder_mode);
}

Result<std::string> HeldFolder::read(std::string_view name) const {
    if (!is_plain_file_name(name)) return fail(Error(invalid_name(path_, name), EINVAL));
    return read_whole_file_at(fd_.get(), std::string(name).c_str(), O_NOFOLLOW);
}

Result<std::string> HeldFolder::read_at_most(std::string_view name, std::size_t limit) const {
    if (!is_plain_file_name(name)) return fail(Error(invalid_name(path_, name), EINVAL));
    return read_file_at_most_at(fd_.get(), std::string(name).c_str(), limit, O_NOFOLLOW);
}

Status HeldFolder::write_atomically(std::string_view name, std::string_view bytes,
                                    const AtomicWriteHooks& hooks) const {
    if (!is_plain_file_name(name)) return fail(invalid_name(path_, name));
    return write_file_atomically_at(fd_.get(), std::string(name), bytes, hooks);
}

Status HeldFolder::write_in_place(std::string_view name, std::string_view bytes) const {
    if (!is_plain_file_name(name)) return fail(invalid_name(path_, name));
    return write_file_in_place_at(fd_.get(), std::string(name), bytes);
}

Result<std::string> HeldFolder::move_aside(std::string_view name) const {
    if (!is_plain_file_name(name)) return fail(invalid_name(path_, name));
    return move_aside_at(fd_.get(), std::string(name));
}

Status HeldFolder::rename(std::string_view from, std::string_view to) const { return move_to(from, *this, to); }

Status HeldFolder::move_to(std::string_view from, const HeldFolder& target, std::string_view to) const {
    if (!is_plain_file_name(from)) return fail(invalid_name(path_, from));
    if (!is_plain_file_name(to)) return fail(invalid_name(target.path_, to));
    // renameat never follows a link at either name: a link is moved or replaced as itself.
    return from_call(::renameat(fd_.get(), std::string(from).c_str(), target.fd_.get(), std::string(to).c_str()));
}

Status HeldFolder::remove(std::string_view name) const {
    if (!is_plain_file_name(name)) return fail(invalid_name(path_, name));
    return remove_entry_at(fd_.get(), std::string(name).c_str());
}

Status HeldFolder::remove_subfolder(std::string_view name) const {
    if (!is_plain_file_name(name)) return fail(invalid_name(path_, name));
    return remove_entry_at(fd_.get(), std::string(name).c_str(), AT_REMOVEDIR);
}

Result<std::vector<FolderEntry>> HeldFolder::list() const {
    // A descriptor of its own, so that listings on several threads do not share a position.
    LARK_TRY(UniqueFd own, open_file_at(fd_.get(), ".", O_RDONLY | O_DIRECTORY));
    const std::unique_ptr<DIR, DirCloser> listing(::fdopendir(own.get()));
    if (!listing) return fail(last_system_error());
    own.release();
    std::vector<FolderEntry> entries;
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(listing.get());  // NOLINT(concurrency-mt-unsafe): a stream of our own
        if (!entry) {
            if (errno != 0) return fail(last_system_error());
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        FolderEntry item{std::string(name), static_cast<mode_t>(DTTOIF(entry->d_type))};
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(fd_.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
            item.type = info.st_mode & S_IFMT;
        }
        entries.push_back(std::move(item));
    }
    return entries;
}

Result<UniqueFd> HeldFolder::open_file(std::string_view name, int flags, mode_t mode) const {
    if (!is_plain_file_name(name)) return fail(invalid_name(path_, name));
    return open_file_at(fd_.get(), std::string(name).c_str(), flags | O_NOFOLLOW | O_NOCTTY, mode);
}

Result<struct stat> HeldFolder::status(std::string_view name) const {
    if (!is_plain_file_name(name)) return fail(invalid_name(path_, name));
    struct stat info {};
    if (::fstatat(fd_.get(), std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(last_system_error());
    return info;
}

}  // namespace lark
