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

// Another user who could change the data folder could replace what the program keeps and
// later runs or trusts there (the account session, the downloaded installer). So an existing
// data folder is refused when it is a symbolic link, belongs to another user or may be written
// by others, with a text that says which; a folder of the user that others may only read or
// enter is closed to them (mode 0700). A missing folder passes: whoever needs it creates it
// with mode 0700. Anything else in the folder's place is left to that creation to fail with the
// system's text.
Status check_app_data_folder(const std::filesystem::path& folder);

// The folder read from this process's environment, then checked by check_app_data_folder.
Result<std::filesystem::path> app_data_folder_from_environment();

}  // namespace lark
