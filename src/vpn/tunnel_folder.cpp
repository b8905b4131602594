#include "vpn/tunnel_folder.h"

#include "services/data_folder.h"
#include "vpn/tunnel_give_back.h"
#include "vpnconf/tunnel_name.h"

namespace lark {

Result<std::shared_ptr<const HeldFolder>> tunnel_folder(const AppHandle& app) { return app_data_subfolder(app, "vpn"); }

void give_back_left_over_resolvers(const AppHandle& app) {
    const auto data_folder = app.app_data_folder();
    if (!data_folder) return;
    const auto folder = (*data_folder)->subfolder("vpn", /*create=*/false);
    if (!folder) return;
    give_back_ended_tunnels(*folder, VpnJobSettings{});
}

Result<std::shared_ptr<const HeldFolder>> tunnel_folder_for(const AppHandle& app, std::string_view name) {
    if (!is_valid_tunnel_name(name)) return fail(invalid_tunnel_name_text);
    return tunnel_folder(app);
}

}  // namespace lark
