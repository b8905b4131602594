#pragma once
#include <filesystem>

namespace lark {

// The `ipdb` folder of the app data folder, set once by the set-up step and never changed.
// Empty until then.
const std::filesystem::path& ipdb_folder();

// Stores the folder when none is stored yet; returns false (and keeps the first) otherwise.
bool set_ipdb_folder(const std::filesystem::path& folder);

}  // namespace lark
