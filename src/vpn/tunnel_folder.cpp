#include "vpn/tunnel_folder.h"

#include "common/folders.h"
#include "vpnconf/tunnel_files.h"
#include "vpnconf/tunnel_name.h"

namespace lark {

Result<std::filesystem::path> tunnel_folder(AppHandle& app) {
    LARK_TRY(const std::filesystem::path data_folder, app.app_data_folder());
    std::filesystem::path folder = join_file_name(data_folder, "vpn");
    LARK_CHECK(create_private_folders(folder));
    return folder;
}

Result<std::filesystem::path> tunnel_conf_path(AppHandle& app, std::string_view name) {
    if (!is_valid_tunnel_name(name)) return fail(invalid_tunnel_name_text);
    LARK_TRY(const std::filesystem::path folder, tunnel_folder(app));
    return conf_file_path(folder, name);
}

}  // namespace lark
