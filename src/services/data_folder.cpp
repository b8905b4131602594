#include "services/data_folder.h"

#include "common/environment.h"

namespace lark {
namespace {

bool is_absolute_text(const std::optional<std::string>& value) {
    return value && !value->empty() && value->front() == '/';
}

}  // namespace

Result<std::filesystem::path> app_data_folder_for(const std::optional<std::string>& xdg_data_home,
                                                  const std::optional<std::string>& home) {
    if (is_absolute_text(xdg_data_home)) return std::filesystem::path(*xdg_data_home) / app_identifier;
    if (is_absolute_text(home))
        return std::filesystem::path(*home) / ".local" / "share" / app_identifier;
    return fail(unknown_path_text);
}

Result<std::filesystem::path> app_data_folder_from_environment() {
    return app_data_folder_for(environment_value("XDG_DATA_HOME"), environment_value("HOME"));
}

}  // namespace lark
