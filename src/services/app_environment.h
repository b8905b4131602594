#pragma once
// The environment variables the tools honour, read once at start-up and handed to them. (The
// data folder's variables are read by the shell when it starts.)
#include <optional>
#include <string>

#include "common/result.h"
#include "services/system_tools.h"

namespace lark {

struct AppEnvironment {
    WindowsFolderVariables windows_folder;   // `SystemRoot`, `windir`
    std::optional<std::string> update_url;   // `LARK_UPDATE_URL`
    std::optional<std::string> city_db_url;  // `LARK_CITY_DB_URL`: origin of the city database download
};

AppEnvironment read_app_environment();

}  // namespace lark
