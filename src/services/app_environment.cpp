#include "services/app_environment.h"

#include "common/environment.h"
#include "common/process_rights.h"

namespace lark {

AppEnvironment read_app_environment() { return read_app_environment(current_process_rights()); }

AppEnvironment read_app_environment(const ProcessRights& rights) {
    // With rights its starter does not have, the program must not let the starter's environment
    // choose the program it starts or the server it downloads from.
    if (!environment_may_choose_programs(rights)) return AppEnvironment{};
    return AppEnvironment{WindowsFolderVariables{environment_value("SystemRoot"), environment_value("windir")},
                          environment_value("LARK_UPDATE_URL"), environment_value("LARK_CITY_DB_URL")};
}

}  // namespace lark
