#include "update/update_commands.h"

#include "update/installer.h"
#include "update/update_check.h"

namespace lark {

CommandRows update_command_rows(AppHandle& app) {
    return {
        {"check_update", Runs::task, [&app](const CommandArgs&) { return check_update(app); }},
        {"install_update", Runs::task, [&app](const CommandArgs&) { return install_update(app); }},
    };
}

}  // namespace lark
