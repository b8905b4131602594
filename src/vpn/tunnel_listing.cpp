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

Result<std::vector<TunnelFileEntry>> list_tunnel_files(const HeldFolder& folder) {
    LARK_TRY(const std::vector<FolderEntry> listed, folder.list());
    std::vector<TunnelFileEntry> entries;
    for (const FolderEntry& entry : listed) {
        auto name = tunnel_name_of_file(entry.name);
        if (!name) continue;
        const auto info = folder.status(entry.name);
        if (!info) continue;
        entries.push_back({*name, entry.name, milliseconds_since_1970(info->st_mtim)});
    }
    return entries;
}

}  // namespace lark
