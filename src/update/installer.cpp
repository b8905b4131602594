#include "update/installer.h"

namespace lark {

CommandReply install_update(AppHandle&) { return not_built_yet(); }

}  // namespace lark
