#include "capture/lookup_commands.h"

#include "capture/geo_lookup.h"
#include "capture/ip_details.h"

namespace lark {

CommandRows lookup_command_rows(LookupState& state, const IpdbFolder& ipdb) {
    return {
        {"geo_lookup", Runs::task,
         [&state](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto ips, a.texts("ips"));
             return geo_lookup(state, ips);
         }},
        {"ip_details", Runs::main_thread,
         [&state, &ipdb](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto ips, a.texts("ips"));
             return ip_details(state, ipdb.get(), ips);
         }},
    };
}

}  // namespace lark
