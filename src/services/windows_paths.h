#pragma once
// The Windows folder and the programs under it (System32, Windows PowerShell), and texts written
// into PowerShell script text. The tools keep these Windows names and paths: the hotspot, sharing
// and tunnel code start the programs found here, and tests put stand-ins under a folder named by
// the same variables. Stateless; safe from any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace lark {

// The environment variables that name the Windows folder, as read at one moment.
struct WindowsFolderVariables {
    std::optional<std::string> system_root;  // `SystemRoot`
    std::optional<std::string> windir;       // `windir`
};

// The variables, or neither when the process runs with rights its starter does not have.
WindowsFolderVariables windows_folder_variables_from_environment();

// `SystemRoot` when defined (even empty), else `windir`, else "C:\Windows"; unchanged, unchecked.
std::string windows_folder(const WindowsFolderVariables& variables);

// The Windows folder joined with "System32" and the name. The result can be a relative path
// (an empty `SystemRoot`, or "C:\Windows" on this system): start a program only through
// startable_tool_path, never from this path directly.
std::filesystem::path system_tool_path(std::string_view name);
std::filesystem::path system_tool_path(std::string_view name, const WindowsFolderVariables& variables);

// system_tool_path("WindowsPowerShell") joined with "v1.0" and "powershell.exe".
std::filesystem::path powershell_path();
std::filesystem::path powershell_path(const WindowsFolderVariables& variables);

// The path, when it may be started: only an absolute path names one program whatever the
// working folder. Otherwise the failure is the system's text for a program that is not there,
// as if the start had been tried.
Result<std::filesystem::path> startable_tool_path(std::filesystem::path path);

// The text with every character that ends a single-quoted PowerShell literal written twice:
// the apostrophe U+0027 and the quotation marks U+2018, U+2019, U+201A and U+201B. Nothing
// else changes and no quotes are added: the caller puts the result between two apostrophes.
std::string quote_powershell_literal(std::string_view text);

}  // namespace lark
