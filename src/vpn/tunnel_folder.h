#pragma once
// The tunnel folder: the subfolder "vpn" of the app data folder, one ".conf" file per tunnel.
#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "runtime/app_handle.h"

namespace lark {

// The tunnel folder, created (0700, with any missing parent) on every call. Fails with the app
// data folder's text or the system's error text.
Result<std::filesystem::path> tunnel_folder(AppHandle& app);

// Gives back the resolver file that a runner killed outright left with its tunnel's DNS servers
// (resolver_file.h); every failure is ignored (the next start tries again).
void give_back_left_over_resolvers(AppHandle& app);

// The path of "<name>.conf": the name is checked first (the tunnel-name text), then the folder.
Result<std::filesystem::path> tunnel_conf_path(AppHandle& app, std::string_view name);

}  // namespace lark
