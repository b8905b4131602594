#include "vpn/tunnel_give_back.h"

#include "platform/linux/tunnel_rules.h"

namespace lark {
namespace {

ResolverPlaces places_of(const VpnJobSettings& settings) {
    return settings.resolver_places ? *settings.resolver_places : system_resolver_places();
}

void remove_stale_rules(const VpnJobSettings& settings) {
    if (settings.remove_stale_rules) settings.remove_stale_rules();
    else remove_stale_tunnel_rules();
}

}  // namespace

void give_back_ended_tunnel(const HeldFolder& folder, std::string_view name, StateLines state_lines,
                            const VpnJobSettings& settings) {
    // The rules go by their adapter, which a live runner keeps: no lock is needed for them.
    if (give_back_ended_runner(folder, name, state_lines, places_of(settings))) remove_stale_rules(settings);
}

void give_back_ended_tunnels(const HeldFolder& folder, const VpnJobSettings& settings) {
    if (give_back_ended_runners(folder, places_of(settings))) remove_stale_rules(settings);
}

}  // namespace lark
