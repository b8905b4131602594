#pragma once
#include "core/app_handle.h"
#include "core/command_reply.h"

namespace lark {

CommandReply check_update(AppHandle& app);

}  // namespace lark
