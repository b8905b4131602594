#include "vpn/tunnel_folder.h"

#include "services/data_folder.h"
#include "vpnconf/tunnel_name.h"

namespace lark {

Result<std::shared_ptr<const HeldFolder>> tunnel_folder(const AppHandle& app) { return app_data_subfolder(app, "vpn"); }

Result<std::shared_ptr<const HeldFolder>> tunnel_folder_for(const AppHandle& app, std::string_view name) {
    if (!is_valid_tunnel_name(name)) return fail(invalid_tunnel_name_text);
    return tunnel_folder(app);
}

}  // namespace lark
