#pragma once
// The app data folder: where it is, and the folder itself held open from its first use on.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_version.h"
#include "common/held_folder.h"
#include "common/result.h"
#include "runtime/app_handle.h"

namespace lark {

inline constexpr const char* unknown_path_text = "unknown path";

// $XDG_DATA_HOME/<app_identifier> when XDG_DATA_HOME is absolute, else
// $HOME/.local/share/<app_identifier> when HOME is absolute, else "unknown path".
// The values are passed in so that callers decide where the environment comes from.
Result<std::filesystem::path> app_data_folder_for(const std::optional<std::string>& xdg_data_home,
                                                  const std::optional<std::string>& home);

// The folder named by this process's environment.
Result<std::filesystem::path> app_data_folder_from_environment();

// Another user who could change the data folder, or a folder on its path, could have the
// program (which may run as root) write, remove or trust files of their choosing. So the folder
// is opened by walking its path from the root: a component that is a symbolic link, belongs to
// a user other than root, this process's users and the user who started it through sudo, or may
// be written by others (unless sticky, like /tmp) is refused; the folder itself must be this
// process's user's and not writable by others, with a text that says which. Missing folders are
// created with mode 0700; a folder of the user that others may only read or enter is closed to
// them. A failure of the system is its error text alone.
Result<HeldFolder> open_app_data_folder(const std::filesystem::path& folder);

// The data folder of an application handle: opened at the first get() that succeeds and held
// from then on; until then every get() tries again. Each get() also checks that the path still
// names the held folder, so that a folder moved or replaced while the program runs is reported
// rather than silently written in its old place. Safe from any thread.
class AppDataFolder {
public:
    explicit AppDataFolder(Result<std::filesystem::path> path) : path_(std::move(path)) {}
    Result<std::shared_ptr<const HeldFolder>> get() const;
    const Result<std::filesystem::path>& path() const { return path_; }

private:
    const Result<std::filesystem::path> path_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const HeldFolder> held_;
};

// The subfolder `name` of the app data folder ("vpn", "hotspot", "ipdb", ...), created with mode
// 0700 when missing and opened through the held data folder, a link in its place refused.
Result<std::shared_ptr<const HeldFolder>> app_data_subfolder(const AppHandle& app, std::string_view name);

}  // namespace lark
