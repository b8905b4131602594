#include "capture/lookup_commands.h"

#include <optional>
#include <string_view>

#include "capture/address_list_arguments.h"
#include "capture/geo_lookup.h"
#include "capture/ip_details.h"

namespace lark {
namespace {

// A look-up list of 2,000 addresses, each at most 45 characters with its quotes and comma.
constexpr std::size_t address_list_arguments_limit = 256 * 1024;

}  // namespace

CommandRows lookup_command_rows(LookupState& state, const IpdbFolder& ipdb) {
    return {
        {"geo_lookup",
         Runs::task,
         [&state](const CommandArgs& a) -> Result<JsonText> {
             LARK_TRY(auto ips, a.texts("ips"));
             return geo_lookup(state, ips);
         },
         address_list_arguments_limit,
         {},
         {},
         // The page's own calls, read in place; any other text goes to the body above.
         [&state](std::string_view text) -> std::optional<CommandOutcome> {
             const auto ips = read_address_list(text);
             if (!ips) return std::nullopt;
             return geo_lookup(state, *ips);
         }},
        {"ip_details", Runs::main_thread,
         [&state, &ipdb](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto ips, a.texts("ips"));
             return ip_details(state, ipdb.held().get(), ips);
         },
         address_list_arguments_limit},
    };
}

}  // namespace lark
