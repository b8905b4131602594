#pragma once
// The tunnel folder: the subfolder "vpn" of the app data folder, one ".conf" file per tunnel.
#include <memory>
#include <string_view>

#include "common/held_folder.h"
#include "common/result.h"
#include "runtime/app_handle.h"

namespace lark {

// The tunnel folder, created (0700) when missing and opened through the held app data folder,
// a link in its place refused. Fails with the app data folder's text, the refusal or the
// system's error text.
Result<std::shared_ptr<const HeldFolder>> tunnel_folder(const AppHandle& app);

// Gives back what runners killed outright left (tunnel_give_back.h), when the tunnel folder
// exists; it creates nothing, and every failure is ignored (the next status read tries again).
void give_back_left_over_resolvers(const AppHandle& app);

// The same for a command about one tunnel: the name is checked first (the tunnel-name text).
Result<std::shared_ptr<const HeldFolder>> tunnel_folder_for(const AppHandle& app, std::string_view name);

}  // namespace lark
