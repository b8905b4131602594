#pragma once
// What a runner that ended without its stop sequence (killed outright, out of memory, crashed)
// left behind: the resolver file with its tunnel's DNS servers (its record "<name>.resolv") and
// its state line. Given back by whoever first sees the tunnel's life lock free: the window at its
// start, at each status read and at Deactivate, and a runner at its start.
#include <string>
#include <string_view>

#include "common/held_folder.h"
#include "vpnengine/resolver_file.h"

namespace lark {

// Which state line goes with the give-back: only a dead runner's "starting" or "up" line (an
// "error" line is the runner's answer, which the job that started it still has to read), or any.
enum class StateLines { of_dead_runner, any };

// Whether the tunnel holds what only a runner leaves: a resolver record, or a "starting" or "up"
// state line. Says nothing about whether that runner still lives.
bool runner_records_left(const HeldFolder& folder, std::string_view name);

// Gives back the resolver file of the tunnel's record and removes the record and the state line,
// all while holding the tunnel's life lock, which is released at the end: a runner that starts
// meanwhile finds the lock taken and ends without touching anything (the window's job then sees
// it end), and one that holds the lock is never robbed of its DNS. Does nothing and answers false
// while a runner holds the lock; true when the give-back ran.
bool give_back_ended_runner(const HeldFolder& folder, std::string_view name, StateLines state_lines,
                            const ResolverPlaces& places = system_resolver_places());

// The same for every tunnel of the folder with a resolver record or a state line left; `except`
// is the tunnel of the runner that asks (it holds that lock itself and gives its own back). True
// when anything was given back.
bool give_back_ended_runners(const HeldFolder& folder, const ResolverPlaces& places = system_resolver_places(),
                             std::string_view except = {});

}  // namespace lark
