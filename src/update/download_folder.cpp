#include "update/download_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/folders.h"
#include "common/os_error.h"

namespace lark {

Result<DownloadFolder> open_download_folder(const std::filesystem::path& folder) {
    LARK_CHECK(create_private_folders(folder));
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return fail(last_os_error_text());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(last_os_error_text());
    if (info.st_uid != ::geteuid()) return fail(os_error_text(EPERM));
    if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) return fail(last_os_error_text());
    return DownloadFolder{folder, std::move(fd)};
}

}  // namespace lark
