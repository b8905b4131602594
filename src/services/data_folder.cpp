#include "services/data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/environment.h"

#include "common/system_calls.h"

namespace lark {
namespace {

bool is_absolute_text(const std::optional<std::string>& value) {
    return value && !value->empty() && value->front() == '/';
}

std::string refusal(const std::filesystem::path& folder, std::string_view reason) {
    std::string text = "Larkspan does not use its data folder ";
    text.append(folder.string()).append(": ").append(reason);
    return text;
}

// Closes a folder of ours to other users, through a descriptor so that the folder changed is
// the one that was looked at.
Status make_private(const std::filesystem::path& folder, const struct stat& seen) {
    LARK_TRY(const UniqueFd folder_fd, open_file(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    LARK_TRY(const struct stat info, file_status(folder_fd.get()));
    if (info.st_dev != seen.st_dev || info.st_ino != seen.st_ino) return fail(system_error(ESTALE));
    return change_mode(folder_fd.get(), 0700);
}

}  // namespace

Status check_app_data_folder(const std::filesystem::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {};  // created later, or its creation fails
        return fail(last_system_error());
    }
    if (S_ISLNK(info.st_mode))
        return fail(refusal(folder, "it is a symbolic link. Replace it with a folder of your own."));
    if (!S_ISDIR(info.st_mode)) return {};
    if (info.st_uid != ::geteuid())
        return fail(refusal(folder, "it belongs to another user. Move it away so that Larkspan can create its own."));
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return fail(refusal(folder, "other users may write to it. Make it private (chmod 700) and try again."));
    if ((info.st_mode & 077) != 0) return make_private(folder, info);
    return {};
}

Result<std::filesystem::path> app_data_folder_for(const std::optional<std::string>& xdg_data_home,
                                                  const std::optional<std::string>& home) {
    if (is_absolute_text(xdg_data_home)) return std::filesystem::path(*xdg_data_home) / app_identifier;
    if (is_absolute_text(home)) return std::filesystem::path(*home) / ".local" / "share" / app_identifier;
    return fail(unknown_path_text);
}

Result<std::filesystem::path> app_data_folder_from_environment() {
    LARK_TRY(auto folder, app_data_folder_for(environment_value("XDG_DATA_HOME"), environment_value("HOME")));
    LARK_CHECK(check_app_data_folder(folder));
    return folder;
}

}  // namespace lark
