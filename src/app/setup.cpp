#include "app/setup.h"

#include "services/data_folder.h"
#include "vpn/tunnel_folder.h"

namespace lark {

void setup_app(AppHandle& app, IpdbFolder& ipdb, const BackgroundStarter& start_background) {
    auto folder = app.app_data_folder();
    if (!folder) return;
    const auto ipdb_path = (*folder)->path() / "ipdb";
    (void)(*folder)->create_subfolder("ipdb");  // a failure is left to the look-ups, which cope with it
    ipdb.set(ipdb_path);
    // A runner killed outright may have left the machine's resolver file with its tunnel's DNS
    // servers: give it back now rather than at that tunnel's next start.
    give_back_left_over_resolvers(app);
    if (start_background) start_background();
}

}  // namespace lark
