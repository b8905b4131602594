#include "vpnengine/ended_runner.h"

#include <algorithm>
#include <vector>

#include "common/utf8.h"
#include "vpnconf/tunnel_files.h"
#include "vpnconf/tunnel_name.h"
#include "vpnengine/runner_folder.h"
#include "vpnengine/runner_lock.h"
#include "vpnengine/runner_state.h"

namespace lark {
namespace {

bool dead_runner_state(const HeldFolder& folder, std::string_view name) {
    const auto text = read_folder_file(folder.fd(), state_file_name(name), max_state_file_bytes);
    if (!text || !is_valid_utf8(*text)) return false;
    const auto state = RunnerState::parse(*text);
    return state && state->phase != RunnerPhase::error;
}

}  // namespace

bool runner_records_left(const HeldFolder& folder, std::string_view name) {
    return has_resolver_record(folder, name) || dead_runner_state(folder, name);
}

bool give_back_ended_runner(const HeldFolder& folder, std::string_view name, StateLines state_lines,
                            const ResolverPlaces& places) {
    const auto lock = take_runner_lock(folder.fd(), name);
    if (!lock) return false;
    give_back_resolver_record(folder, name, places);
    if (state_lines == StateLines::any || dead_runner_state(folder, name))
        remove_folder_entry(folder.fd(), state_file_name(name));
    return true;
}

bool give_back_ended_runners(const HeldFolder& folder, const ResolverPlaces& places, std::string_view except) {
    std::vector<std::string> names = tunnels_with_resolver_records(folder);
    if (const auto entries = folder.list()) {
        const std::string suffix = ".state";
        for (const FolderEntry& entry : *entries)
            if (entry.is_file() && entry.name.size() > suffix.size() && entry.name.ends_with(suffix))
                names.push_back(entry.name.substr(0, entry.name.size() - suffix.size()));
    }
    std::erase_if(names, [](const std::string& name) { return !is_valid_tunnel_name(name); });
    std::ranges::sort(names);
    names.erase(std::ranges::unique(names).begin(), names.end());
    bool given_back = false;
    for (const std::string& name : names)
        if (name != except && runner_records_left(folder, name))
            given_back = give_back_ended_runner(folder, name, StateLines::of_dead_runner, places) || given_back;
    return given_back;
}

}  // namespace lark
