#include "services/data_folder.h"

#include <cerrno>

#include "common/environment.h"
#include "common/system_calls.h"

namespace lark {
namespace {

bool is_absolute_text(const std::optional<std::string>& value) {
    return value && !value->empty() && value->front() == '/';
}

std::string refusal(const std::filesystem::path& folder, std::string_view reason) {
    std::string text = "Larkspan does not use its data folder ";
    text.append(folder.string()).append(": ").append(reason);
    return text;
}

// The text for a refused folder: advice for the folder itself, the reason for a folder above it.
Error refusal_error(const FolderRefusal& refused) {
    const std::filesystem::path& folder = refused.folder;
    if (refused.problem == FolderProblem::system) return refused.system;
    // Something other than a folder on the way fails as creating the folder there would.
    if (refused.problem == FolderProblem::not_a_folder) return system_error(ENOTDIR);
    if (refused.component == folder) {
        switch (refused.problem) {
            case FolderProblem::symbolic_link:
                return refusal(folder, "it is a symbolic link. Replace it with a folder of your own.");
            case FolderProblem::foreign_owner:
                return refusal(folder, "it belongs to another user. Move it away so that Larkspan can create its own.");
            case FolderProblem::writable_by_others:
                return refusal(folder, "other users may write to it. Make it private (chmod 700) and try again.");
            default: break;
        }
    }
    return refusal(folder, refused.reason() + ".");
}

}  // namespace

Result<std::filesystem::path> app_data_folder_for(const std::optional<std::string>& xdg_data_home,
                                                  const std::optional<std::string>& home) {
    if (is_absolute_text(xdg_data_home)) return std::filesystem::path(*xdg_data_home) / app_identifier;
    if (is_absolute_text(home)) return std::filesystem::path(*home) / ".local" / "share" / app_identifier;
    return fail(unknown_path_text);
}

Result<std::filesystem::path> app_data_folder_from_environment() {
    return app_data_folder_for(environment_value("XDG_DATA_HOME"), environment_value("HOME"));
}

Result<HeldFolder> open_app_data_folder(const std::filesystem::path& folder) {
    FolderRules rules = default_folder_rules();
    rules.create_missing = true;
    rules.close_to_others = true;
    auto opened = HeldFolder::open_checked(folder, rules);
    if (!opened) return fail(refusal_error(opened.error()));
    return std::move(*opened);
}

Result<std::shared_ptr<const HeldFolder>> AppDataFolder::get() const {
    if (!path_) return fail(path_.error());
    std::lock_guard<std::mutex> hold(mutex_);
    if (!held_) {
        LARK_TRY(HeldFolder opened, open_app_data_folder(*path_));
        held_ = std::make_shared<const HeldFolder>(std::move(opened));
    }
    if (!held_->check_still_in_place())
        return fail(
            refusal(*path_, "it was moved or replaced while Larkspan was running. Put it back or restart Larkspan."));
    return held_;
}

Result<std::shared_ptr<const HeldFolder>> app_data_subfolder(const AppHandle& app, std::string_view name) {
    LARK_TRY(const auto data_folder, app.app_data_folder());
    auto subfolder = data_folder->subfolder(name, true);
    // Something other than a folder in its place fails as creating the folder there would.
    if (!subfolder && subfolder.error().cause() == ENOTDIR) return fail(system_error(ENOTDIR));
    if (!subfolder) return fail(std::move(subfolder).error());
    return std::make_shared<const HeldFolder>(std::move(*subfolder));
}

}  // namespace lark
