#include "vpn/tunnel_folder.h"

#include "common/folders.h"
#include "common/held_folder.h"
#include "vpnconf/tunnel_files.h"
#include "vpnconf/tunnel_name.h"
#include "vpnengine/resolver_file.h"
#include "vpnengine/tunnel_running.h"

namespace lark {

Result<std::filesystem::path> tunnel_folder(AppHandle& app) {
    LARK_TRY(const std::filesystem::path data_folder, app.app_data_folder());
    std::filesystem::path folder = join_file_name(data_folder, "vpn");
    LARK_CHECK(create_private_folders(folder));
    return folder;
}

void give_back_left_over_resolvers(AppHandle& app) {
    const auto folder = tunnel_folder(app);
    if (!folder) return;
    const auto held = HeldFolder::open(*folder);
    if (!held) return;
    give_back_left_over_resolver_files(*held, [&](std::string_view name) { return tunnel_is_running(*folder, name); });
}

Result<std::filesystem::path> tunnel_conf_path(AppHandle& app, std::string_view name) {
    if (!is_valid_tunnel_name(name)) return fail(invalid_tunnel_name_text);
    LARK_TRY(const std::filesystem::path folder, tunnel_folder(app));
    return conf_file_path(folder, name);
}

}  // namespace lark
