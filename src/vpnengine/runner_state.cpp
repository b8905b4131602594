#include "vpnengine/runner_state.h"

#include <unistd.h>

#include <climits>
#include <cstdint>

#include "common/utf8.h"
#include "vpnconf/tunnel_fields.h"

namespace lark {
namespace {

constexpr std::string_view starting_word = "starting";
constexpr std::string_view up_word = "up";
constexpr std::string_view error_word = "error";

}  // namespace

RunnerState RunnerState::starting_now() { return RunnerState{RunnerPhase::starting, ::getpid(), {}}; }

RunnerState RunnerState::up_now() { return RunnerState{RunnerPhase::up, ::getpid(), {}}; }

RunnerState RunnerState::failed(std::string error) { return RunnerState{RunnerPhase::error, 0, std::move(error)}; }

std::string RunnerState::format() const {
    switch (phase) {
        case RunnerPhase::starting: return std::string(starting_word) + " " + std::to_string(pid);
        case RunnerPhase::up: return std::string(up_word) + " " + std::to_string(pid);
        case RunnerPhase::error: break;
    }
    return std::string(error_word) + " " + error;
}

std::optional<RunnerState> RunnerState::parse(std::string_view text) {
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view word = text.substr(0, space);
    const std::string_view rest = text.substr(space + 1);
    if (word == error_word) return failed(std::string(rest));
    if (word != starting_word && word != up_word) return std::nullopt;
    const auto pid = parse_decimal(trim_white_space(rest), 0xFFFFFFFFu);
    if (!pid || *pid == 0 || *pid > static_cast<std::uint64_t>(INT_MAX)) return std::nullopt;
    return RunnerState{word == up_word ? RunnerPhase::up : RunnerPhase::starting, static_cast<pid_t>(*pid), {}};
}

}  // namespace lark
