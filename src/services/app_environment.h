#pragma once
// The environment variables the tools honour, read once at start-up and handed to them. (The
// data folder's variables are read by the shell when it starts.)
#include <optional>
#include <string>

#include "common/process_rights.h"
#include "common/result.h"
#include "services/windows_paths.h"

namespace lark {

struct AppEnvironment {
    WindowsFolderVariables windows_folder;   // `SystemRoot`, `windir`
    std::optional<std::string> update_url;   // `LARK_UPDATE_URL`
    std::optional<std::string> city_db_url;  // `LARK_CITY_DB_URL`: origin of the city database download
};

// The variables, or none of them when the process runs with rights that the user who started it
// does not have (see environment_may_choose_programs): then the built-in Windows folder, update
// address and download server are used.
AppEnvironment read_app_environment();
AppEnvironment read_app_environment(const ProcessRights& rights);

}  // namespace lark
