#include "core/setup.h"

#include "common/folders.h"
#include "core/ipdb_folder.h"

namespace lark {

void setup_app(AppHandle& app, const BackgroundStarter& start_background) {
    auto folder = app.app_data_folder();
    if (!folder) return;
    const auto ipdb = *folder / "ipdb";
    (void)create_private_folders(ipdb);  // a failure is left to the look-ups, which cope with it
    set_ipdb_folder(ipdb);
    if (start_background) start_background();
}

}  // namespace lark
