#pragma once
#include <filesystem>

#include "common/result.h"

namespace lark {

// Creates the folder and every missing parent with mode 0700 (whatever the umask). An existing
// folder is left as it is. The error is the system's error text.
Status create_private_folders(const std::filesystem::path& folder);

}  // namespace lark
