#include "common/folders.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/system_calls.h"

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
        if (errno != EEXIST) return fail(last_system_error());
    }
    LARK_TRY(const struct stat info, path_status(folder));
    if (!S_ISDIR(info.st_mode)) return fail(system_error(ENOTDIR));
    return {};
}

}  // namespace lark
