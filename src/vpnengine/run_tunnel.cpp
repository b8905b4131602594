#include "vpnengine/run_tunnel.h"

#include <filesystem>
#include <system_error>

#include "vpnconf/tunnel_name.h"

namespace lark {

int run_tunnel(const std::string& folder, const std::string& name) {
    if (!is_valid_tunnel_name(name)) return 2;
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) return 2;
    // The tunnel engine is not part of this build yet: the runner cannot start a tunnel.
    return 1;
}

}  // namespace lark
