#include "update/update_check.h"

namespace lark {

CommandReply check_update(AppHandle&) { return not_built_yet(); }

}  // namespace lark
