// Prints whether this process runs with secure execution and the environment overrides the
// program takes from its environment, one per line ("-" for none): for the tests that start it
// with file capabilities, as another user or as root through sudo.
#include <sys/auxv.h>

#include <cstdio>

#include "services/app_environment.h"

int main() {
    const lark::AppEnvironment environment = lark::read_app_environment();
    const auto line = [](const std::optional<std::string>& value) { return value ? value->c_str() : "-"; };
    std::printf("secure %d\n", ::getauxval(AT_SECURE) != 0 ? 1 : 0);
    std::printf("SystemRoot %s\n", line(environment.windows_folder.system_root));
    std::printf("windir %s\n", line(environment.windows_folder.windir));
    std::printf("LARK_UPDATE_URL %s\n", line(environment.update_url));
    std::printf("LARK_CITY_DB_URL %s\n", line(environment.city_db_url));
    return 0;
}
