#include "vpnengine/runner_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <vector>

#include "common/environment.h"
#include "common/files.h"
#include "common/system_calls.h"

namespace lark {
namespace {

bool writable_by_others(const struct stat& status) { return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

std::unexpected<Error> refused(const std::filesystem::path& folder, std::string_view why) {
    return fail("The tunnel folder " + folder.string() + " " + std::string(why));
}

// Every folder above the tunnel folder, from the top down ("/a", "/a/b" for "/a/b/vpn").
std::vector<std::filesystem::path> folders_above(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> above;
    for (std::filesystem::path item = folder.parent_path(); !item.empty() && item != item.root_path();
         item = item.parent_path()) {
        above.insert(above.begin(), item);
        if (item == item.parent_path()) break;
    }
    return above;
}

}  // namespace

Status check_runner_folder(const std::filesystem::path& folder) {
    if (folder.empty()) return fail("The tunnel folder is not known.");
    for (const std::filesystem::path& item : folders_above(folder)) {
        struct stat status {};
        if (::lstat(item.c_str(), &status) != 0) return refused(folder, "cannot be read: " + last_system_error());
        if (!S_ISLNK(status.st_mode)) continue;
        // The link itself can be swapped by whoever may change the folder it sits in.
        struct stat holder {};
        const std::filesystem::path holder_path = item.parent_path().empty() ? "." : item.parent_path();
        if (::stat(holder_path.c_str(), &holder) != 0 || holder.st_uid != 0 || writable_by_others(holder))
            return refused(
                folder, "lies under the symbolic link " + item.string() + ", which users other than root can change.");
    }
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) return refused(folder, "cannot be read: " + last_system_error());
    if (S_ISLNK(status.st_mode)) return refused(folder, "is a symbolic link.");
    if (!S_ISDIR(status.st_mode)) return refused(folder, "is not a folder.");
    if (writable_by_others(status)) return refused(folder, "can be changed by other users.");
    return {};
}

Result<HeldFolder> open_runner_folder(const std::filesystem::path& folder) {
    LARK_CHECK(check_runner_folder(folder));
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(folder, error);
    if (error) return refused(folder, "cannot be read: " + system_error(error.value()));
    return HeldFolder::open(resolved, default_folder_rules());
}

Result<HeldFolder> take_runner_folder(const std::filesystem::path& folder) {
    const auto handed = environment_value(handed_folder_variable);
    if (!handed) return open_runner_folder(folder);
    if (*handed != std::to_string(handed_folder_descriptor)) return fail("The tunnel folder was not handed over.");
    // A description of its own: the job's stays with the job.
    UniqueFd inherited(handed_folder_descriptor);
    LARK_TRY(UniqueFd own, open_file_at(inherited.get(), ".", O_RDONLY | O_DIRECTORY));
    return HeldFolder::adopt(std::move(own), folder);
}

Status check_handed_folder(const HeldFolder& folder) {
    LARK_TRY(UniqueFd own, open_file_at(folder.fd(), ".", O_RDONLY | O_DIRECTORY));
    const auto adopted = HeldFolder::adopt(std::move(own), folder.path());
    if (!adopted) return fail(adopted.error());
    return {};
}

Result<std::string> read_folder_file(int folder_fd, std::string_view file_name, std::size_t limit) {
    return read_file_at_most_at(folder_fd, std::string(file_name).c_str(), limit, O_NOFOLLOW | O_NONBLOCK);
}

bool folder_entry_exists(int folder_fd, std::string_view file_name) {
    const std::string name(file_name);
    struct stat status {};
    return ::fstatat(folder_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

void remove_folder_entry(int folder_fd, std::string_view file_name) {
    const std::string name(file_name);
    (void)remove_entry_at(folder_fd, name.c_str());
}

Result<UniqueFd> create_fresh_file_at(int folder_fd, std::string_view file_name) {
    remove_folder_entry(folder_fd, file_name);
    const std::string name(file_name);
    return open_file_at(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, private_file_mode);
}

}  // namespace lark
