#include "update/download_folder.h"

#include "common/system_calls.h"
#include "services/data_folder.h"

namespace lark {

Result<std::shared_ptr<const HeldFolder>> open_download_folder(const AppHandle& app) {
    LARK_TRY(const auto data_folder, app.app_data_folder());
    auto folder = data_folder->subfolder(download_folder_name, true);
    if (!folder) return fail(folder.error().cause() ? system_error(folder.error().cause()) : folder.error());
    LARK_CHECK(folder->close_to_others());
    return std::make_shared<const HeldFolder>(std::move(*folder));
}

}  // namespace lark
