#include "vpnengine/runner_folder.h"

#include <sys/stat.h>

namespace lark {

bool is_usable_runner_folder(const std::filesystem::path& folder) {
    if (folder.empty()) return false;
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    std::filesystem::path item = folder;
    for (;;) {
        if (::lstat(item.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) return false;
        const std::filesystem::path parent = item.parent_path();
        if (parent.empty() || parent == item) return true;
        item = parent;
    }
}

}  // namespace lark
