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

}  // namespace

bool tunnel_is_running(const std::filesystem::path& folder, std::string_view name) {
    const auto own = own_executable_path();
    if (!own) return false;
    return tunnel_is_running(folder, name, *own);
}

bool tunnel_is_running(const std::filesystem::path& folder, std::string_view name,
                       const std::filesystem::path& runner_program) {
    const auto state = read_whole_file(state_file_path(folder, name));
    if (!state || !is_valid_utf8(*state)) return false;
    const auto pid = runner_process_id(*state);
    if (!pid || !process_is_running(*pid)) return false;
    const auto image = process_image_path(*pid);
    // ASCII letters may differ in case; every other byte must match.
    return image && equals_ignoring_ascii_case(image->native(), runner_program.native());
}

}  // namespace lark
