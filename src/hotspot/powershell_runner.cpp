#include "hotspot/powershell_runner.h"

#include "common/base64.h"
#include "common/child_process.h"
#include "common/environment.h"
#include "common/files.h"
#include "common/stoppable_wait.h"
#include "common/utf8.h"
#include "services/windows_paths.h"

namespace lark {
namespace {

constexpr std::size_t error_text_characters = 300;
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// UTF-16 little-endian code units of valid UTF-8 text.
std::string utf16_little_endian(std::string_view utf8) {
    std::string bytes;
    bytes.reserve(utf8.size() * 2);
    const auto put = [&](char32_t unit) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>((unit >> 8) & 0xFF);
    };
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        if (code >= 0x10000) {
            code -= 0x10000;
            put(0xD800 + (code >> 10));
            put(0xDC00 + (code & 0x3FF));
        } else {
            put(code);
        }
    }
    return bytes;
}

std::vector<std::string> powershell_arguments(std::string_view script) {
    return {"-NoProfile", "-NonInteractive", "-EncodedCommand", encode_powershell_command(script)};
}

std::string_view without_leading_byte_order_marks(std::string_view text) {
    while (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
    return text;
}

// The result file's value, when the file can be read and holds one JSON value.
std::optional<Json> read_result_file(const HeldFolder& folder, std::string_view result_name) {
    auto bytes = folder.read(result_name);
    if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
    auto parsed = parse_json_strict(without_leading_byte_order_marks(trim_white_space(*bytes)));
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

}  // namespace

std::string encode_powershell_command(std::string_view script) {
    return base64_encode(utf16_little_endian(utf8_lossy(script)));
}

std::string elevated_inner_script(const std::filesystem::path& result_file, std::string_view script,
                                  const VariablePairs& pairs) {
    std::string inner = "$ErrorActionPreference='Stop'\n";
    inner += "$out=[Text.Encoding]::UTF8.GetString([Convert]::FromBase64String('" +
             base64_encode(result_file.string()) + "'))\n";
    for (const auto& [name, value] : pairs)
        inner += "$" + name + "=[Text.Encoding]::UTF8.GetString([Convert]::FromBase64String('" + base64_encode(value) +
                 "'))\n";
    inner += elevated_functions_block;
    inner += script;
    return inner;
}

std::string elevated_outer_script(const std::filesystem::path& powershell_program, std::string_view inner_script) {
    return "Start-Process -FilePath '" + quote_powershell_literal(powershell_program.string()) +
           "' -ArgumentList '-NoProfile','-NonInteractive','-EncodedCommand','" +
           encode_powershell_command(inner_script) + "' -Verb RunAs -WindowStyle Hidden";
}

std::string powershell_error_text(std::string_view standard_error) {
    const std::string text = utf8_lossy(standard_error);
    std::string_view rest = text;
    while (true) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = trim_white_space(rest.substr(0, end));
        if (!line.empty() && !line.starts_with("#<")) return std::string(first_characters(line, error_text_characters));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return std::string(powershell_failed_text);
}

Result<std::string> run_powershell(std::string_view script, const VariablePairs& pairs,
                                   const RunnerSettings& settings) {
    std::string full_script(plain_script_prefix);
    full_script += script;
    auto program = startable_tool_path(powershell_path(settings.windows_folder));
    Result<ChildOutcome> ran =
        program ? run_child(ChildProgram{*program, powershell_arguments(full_script),
                                         environment_with(environment_snapshot(), pairs), settings.time_limit},
                            settings.stop)
                : fail(program.error());
    if (!ran) return fail("Could not run PowerShell: " + ran.error());
    if (ran->exit_code == 0) return std::string(trim_white_space(utf8_lossy(ran->output)));
    return fail(powershell_error_text(ran->errors));
}

Result<Json> run_elevated_powershell(const HeldFolder& folder, std::string_view result_name, std::string_view script,
                                     const VariablePairs& pairs, const RunnerSettings& settings) {
    (void)folder.remove(result_name);  // a file left by an earlier run must not count as this run's answer
    const std::filesystem::path result_file = folder.path() / result_name;
    const std::filesystem::path powershell = powershell_path(settings.windows_folder);
    const std::string outer = elevated_outer_script(powershell, elevated_inner_script(result_file, script, pairs));
    LARK_TRY(auto program, startable_tool_path(powershell));
    LARK_TRY(ChildOutcome ran, run_child(ChildProgram{program, powershell_arguments(outer), environment_snapshot(),
                                                      settings.prompt_time_limit},
                                         settings.stop));
    if (ran.exit_code != 0) return fail(std::string(elevation_refused_text));
    for (unsigned attempt = 1; attempt <= settings.result_attempts; ++attempt) {
        if (auto value = read_result_file(folder, result_name)) {
            (void)folder.remove(result_name);
            return std::move(*value);
        }
        if (settings.after_failed_read) settings.after_failed_read(attempt);
        if (!wait_unless_stopped(settings.stop, settings.result_interval)) break;
    }
    return fail(std::string(no_result_in_time_text));
}

}  // namespace lark
