#include "common/folders.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/os_error.h"

namespace lark {

Status create_private_folders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& component : folder) {
        partial /= component;
        if (component == "/" || component.empty()) continue;
        if (::mkdir(partial.c_str(), 0700) == 0) {
            ::chmod(partial.c_str(), 0700);  // mkdir honours the umask; the mode must not
            continue;
        }
        if (errno != EEXIST) return fail(last_os_error_text());
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return fail(last_os_error_text());
    if (!S_ISDIR(info.st_mode)) return fail(os_error_text(ENOTDIR));
    return {};
}

}  // namespace lark
