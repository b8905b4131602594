#include "update/update_commands.h"

#include "update/installer.h"
#include "update/update_check.h"

namespace lark {

CommandRows update_command_rows(UpdateState& state, AppHandle& app) {
    return {
        {"check_update", Runs::task, [&state, &app](const CommandArgs&) { return check_update(app, state); }},
        {"install_update", Runs::task, [&state, &app](const CommandArgs&) { return install_update(app, state); }},
    };
}

}  // namespace lark
