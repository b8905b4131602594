#include "app/setup.h"

#include "services/data_folder.h"
#include "vpn/tunnel_folder.h"

namespace lark {

void setup_app(AppHandle& app, IpdbFolder& ipdb, const BackgroundStarter& start_background) {
    auto folder = app.app_data_folder();
    if (!folder) return;
    // A folder that cannot be created or opened is left to the look-ups, which go without the city
    // database.
    auto held = app_data_subfolder(app, "ipdb");
    ipdb.set((*folder)->path() / "ipdb", held ? std::move(*held) : nullptr);
    // A runner killed outright may have left the machine's resolver file with its tunnel's DNS
    // servers: give it back now rather than at that tunnel's next start.
    give_back_left_over_resolvers(app);
    if (start_background) start_background();
}

}  // namespace lark
