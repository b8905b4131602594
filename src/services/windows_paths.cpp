#include "services/windows_paths.h"

#include <array>
#include <cerrno>

#include "common/environment.h"
#include "common/process_rights.h"
#include "common/system_calls.h"

namespace lark {
namespace {

constexpr const char* default_windows_folder = "C:\\Windows";

// The single quotation marks PowerShell accepts besides the apostrophe, in UTF-8.
constexpr std::array<std::string_view, 4> typographic_single_quotes{
    "\xE2\x80\x98",  // U+2018
    "\xE2\x80\x99",  // U+2019
    "\xE2\x80\x9A",  // U+201A
    "\xE2\x80\x9B",  // U+201B
};

}  // namespace

WindowsFolderVariables windows_folder_variables_from_environment() {
    if (!environment_may_choose_programs()) return WindowsFolderVariables{};
    return WindowsFolderVariables{environment_value("SystemRoot"), environment_value("windir")};
}

std::string windows_folder(const WindowsFolderVariables& variables) {
    if (variables.system_root) return *variables.system_root;
    if (variables.windir) return *variables.windir;
    return default_windows_folder;
}

std::filesystem::path system_tool_path(std::string_view name) {
    return system_tool_path(name, windows_folder_variables_from_environment());
}

std::filesystem::path system_tool_path(std::string_view name, const WindowsFolderVariables& variables) {
    return std::filesystem::path(windows_folder(variables)) / "System32" / name;
}

std::filesystem::path powershell_path() { return powershell_path(windows_folder_variables_from_environment()); }

std::filesystem::path powershell_path(const WindowsFolderVariables& variables) {
    return system_tool_path("WindowsPowerShell", variables) / "v1.0" / "powershell.exe";
}

Result<std::filesystem::path> startable_tool_path(std::filesystem::path path) {
    if (!path.is_absolute()) return fail(system_error(ENOENT));
    return path;
}

std::string quote_powershell_literal(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 8);
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\'') {
            quoted += "''";
            ++i;
            continue;
        }
        bool doubled = false;
        for (std::string_view mark : typographic_single_quotes) {
            if (text.substr(i).starts_with(mark)) {
                quoted.append(mark).append(mark);
                i += mark.size();
                doubled = true;
                break;
            }
        }
        if (!doubled) quoted += text[i++];
    }
    return quoted;
}

}  // namespace lark
