#include "capture/capture_commands.h"

namespace lark {

CommandReply geo_lookup(const std::vector<std::string>&) { return not_built_yet(); }
CommandReply ip_details(const std::vector<std::string>&) { return not_built_yet(); }

}  // namespace lark
