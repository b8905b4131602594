#include "vpnengine/tunnel_running.h"

#include <climits>
#include <optional>
#include <string>

#include "common/files.h"
#include "common/utf8.h"
#include "platform/linux/process_query.h"
#include "vpnconf/tunnel_fields.h"
#include "vpnconf/tunnel_files.h"
#include "vpnconf/tunnel_lines.h"

namespace lark {
namespace {

// The process id of a "starting {pid}" or "up {pid}" line.
std::optional<pid_t> runner_process_id(std::string_view state) {
    const std::size_t space = state.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view word = state.substr(0, space);
    if (word != "starting" && word != "up") return std::nullopt;
    const auto pid = parse_decimal(trim_white_space(state.substr(space + 1)), 0xFFFFFFFFu);
    if (!pid || *pid > static_cast<std::uint64_t>(INT_MAX)) return std::nullopt;
    return static_cast<pid_t>(*pid);
}

// Whether the state text names a live runner started from the program.
bool state_names_live_runner(const std::expected<std::string, ReadFailure>& state,
                             const std::filesystem::path& runner_program) {
    if (!state || !is_valid_utf8(*state)) return false;
    const auto pid = runner_process_id(*state);
    if (!pid || !process_is_running(*pid)) return false;
    const auto image = process_image_path(*pid);
    // ASCII letters may differ in case; every other byte must match.
    return image && equals_ignoring_ascii_case(image->native(), runner_program.native());
}

}  // namespace

bool tunnel_is_running(const std::filesystem::path& folder, std::string_view name) {
    const auto own = own_executable_path();
    return own && state_names_live_runner(read_whole_file(state_file_path(folder, name)), *own);
}

bool tunnel_is_running(const HeldFolder& folder, std::string_view name) {
    const auto own = own_executable_path();
    return own && tunnel_is_running(folder, name, *own);
}

bool tunnel_is_running(const HeldFolder& folder, std::string_view name, const std::filesystem::path& runner_program) {
    return state_names_live_runner(folder.read(state_file_name(name)), runner_program);
}

}  // namespace lark
