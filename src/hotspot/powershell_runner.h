#pragma once
// The two ways a PowerShell script is run: the plain runner (hidden, with this process's rights,
// values as environment variables of that one child, the trimmed standard output as answer) and
// the elevated runner (through the elevation prompt, values as script variables, the answer
// written by the script into a result file).
#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/held_folder.h"
#include "common/json.h"
#include "common/result.h"
#include "services/windows_paths.h"

namespace lark {

// (name, value) pairs in the caller's order. Names are written into script text as they are,
// so callers use plain identifiers.
using VariablePairs = std::vector<std::pair<std::string, std::string>>;

// How long the runners wait, and for what. The defaults are the program's; tests shorten them.
struct RunnerSettings {
    // Where Windows PowerShell is looked for: `SystemRoot` and `windir` as read at start-up.
    WindowsFolderVariables windows_folder;
    // A plain run that takes longer is killed, so a hung PowerShell cannot hold a worker for ever.
    std::chrono::milliseconds time_limit{std::chrono::minutes(2)};
    // The process that asks for elevation waits for the user's answer to the prompt.
    std::chrono::milliseconds prompt_time_limit{std::chrono::minutes(10)};
    unsigned result_attempts = 200;
    std::chrono::milliseconds result_interval{300};
    // Called after each attempt that found no readable result, with the attempt's number from 1.
    std::function<void(unsigned attempt)> after_failed_read;
    // A stop request kills the running PowerShell and ends the waits.
    std::stop_token stop;
};

inline constexpr std::string_view plain_script_prefix =
    "$ProgressPreference='SilentlyContinue'\n$ErrorActionPreference='Stop'\n";

inline constexpr std::string_view elevated_functions_block =
    "\nfunction D($s){[Text.Encoding]::UTF8.GetString([Convert]::FromBase64String($s))}\n"
    "function Done($o){[IO.File]::WriteAllText($out,($o|ConvertTo-Json -Compress),(New-Object "
    "Text.UTF8Encoding($false)))}\n";

inline constexpr std::string_view powershell_failed_text = "PowerShell failed.";
inline constexpr std::string_view elevation_refused_text =
    "Windows did not give permission. Press Yes on the Windows prompt and try again.";
inline constexpr std::string_view no_result_in_time_text =
    "Windows did not answer in time. Check the adapters in Windows network settings and try again.";

// The text for PowerShell's -EncodedCommand: the script as UTF-16 little-endian, in base64.
std::string encode_powershell_command(std::string_view script);

// The script the elevated PowerShell runs: the prologue (result path and one variable per pair,
// each as base64 of its UTF-8 bytes), the functions D and Done, then the script.
std::string elevated_inner_script(const std::filesystem::path& result_file, std::string_view script,
                                  const VariablePairs& pairs);

// The script that asks Windows to start `powershell_program` elevated with the encoded inner script.
std::string elevated_outer_script(const std::filesystem::path& powershell_program, std::string_view inner_script);

// The error text of a failed PowerShell from its standard error: the first line that is not empty
// and does not begin with "#<", cut to 300 characters, else "PowerShell failed.".
std::string powershell_error_text(std::string_view standard_error);

// Runs the script after the plain prefix; the pairs become environment variables of this child
// only. Returns standard output, decoded and trimmed, or one error text.
Result<std::string> run_powershell(std::string_view script, const VariablePairs& pairs, const RunnerSettings& settings);

// Runs the script elevated and returns the JSON value it wrote with Done into the result file
// `result_name` of the folder. The program reads and removes that file only through the folder;
// the elevated script is given its path.
Result<Json> run_elevated_powershell(const HeldFolder& folder, std::string_view result_name, std::string_view script,
                                     const VariablePairs& pairs, const RunnerSettings& settings);

}  // namespace lark
