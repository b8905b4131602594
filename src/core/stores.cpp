#include "core/stores.h"

namespace lark {

CommandReply get_filters(AppHandle&) { return not_built_yet(); }
CommandReply save_filters(AppHandle&, const Json&) { return not_built_yet(); }
CommandReply get_store(AppHandle&, const std::string&) { return not_built_yet(); }
CommandReply save_store(AppHandle&, const std::string&, const Json&) { return not_built_yet(); }

}  // namespace lark
