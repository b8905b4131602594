#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace lark {

inline constexpr const char* app_identifier = "app.larkspan.desktop";
inline constexpr const char* unknown_path_text = "unknown path";

// $XDG_DATA_HOME/app.larkspan.desktop when XDG_DATA_HOME is absolute, else
// $HOME/.local/share/app.larkspan.desktop when HOME is absolute, else "unknown path".
// The values are passed in so that callers decide where the environment comes from.
Result<std::filesystem::path> app_data_folder_for(const std::optional<std::string>& xdg_data_home,
                                                  const std::optional<std::string>& home);

// The same, read from this process's environment.
Result<std::filesystem::path> app_data_folder_from_environment();

}  // namespace lark
