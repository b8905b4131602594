#include "vpn/tunnel_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "common/system_calls.h"
#include "vpnconf/tunnel_files.h"
#include "vpnconf/tunnel_name.h"

namespace lark {
namespace {

struct DirCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

std::int64_t milliseconds_since_1970(const struct timespec& time) {
    if (time.tv_sec < 0) return 0;
    return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

}  // namespace

std::optional<std::string> tunnel_name_of_file(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || file_name == "..") return std::nullopt;
    if (file_name.substr(dot + 1) != "conf") return std::nullopt;
    const std::string_view name = file_name.substr(0, dot);
    if (!is_valid_tunnel_name(name)) return std::nullopt;  // also refuses anything not ASCII
    return std::string(name);
}

Result<std::vector<TunnelFileEntry>> list_tunnel_files(const std::filesystem::path& folder) {
    const std::unique_ptr<DIR, DirCloser> listing(::opendir(folder.c_str()));
    if (!listing) return fail(last_system_error());
    std::vector<TunnelFileEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing.get());  // NOLINT(concurrency-mt-unsafe): a stream of our own
        if (!entry) break;  // the end, or an entry that cannot be read: the rest is unusable
        auto name = tunnel_name_of_file(entry->d_name);
        if (!name) continue;
        struct stat info {};
        if (::fstatat(::dirfd(listing.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        entries.push_back({*name, join_file_name(folder, entry->d_name), milliseconds_since_1970(info.st_mtim)});
    }
    return entries;
}

}  // namespace lark
