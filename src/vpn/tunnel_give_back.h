#pragma once
// The window's side of giving back what a runner left that ended without its stop sequence
// (ended_runner.h): the resolver file, the record and state line, and the policy rules whose
// adapter has gone. One way for every place that finds such a runner: the app's start, the
// status read the page polls, and Deactivate.
#include <string_view>

#include "common/held_folder.h"
#include "vpn/vpn_state.h"
#include "vpnengine/ended_runner.h"

namespace lark {

// Gives back what the ended runner of `name` left, under the tunnel's life lock, then removes the
// policy rules of adapters that are gone. Nothing while a runner holds the lock. `state_lines` as
// give_back_ended_runner takes it.
void give_back_ended_tunnel(const HeldFolder& folder, std::string_view name, StateLines state_lines,
                            const VpnJobSettings& settings);

// The same for every tunnel of the folder that holds such leftovers; the rules only when some
// tunnel had any.
void give_back_ended_tunnels(const HeldFolder& folder, const VpnJobSettings& settings);

}  // namespace lark
