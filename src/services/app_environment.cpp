#include "services/app_environment.h"

#include "common/environment.h"

namespace lark {

AppEnvironment read_app_environment() {
    return AppEnvironment{windows_folder_variables_from_environment(), environment_value("LARK_UPDATE_URL")};
}

}  // namespace lark
