#pragma once
#include "core/app_handle.h"
#include "core/command_reply.h"

namespace lark {

CommandReply install_update(AppHandle& app);

}  // namespace lark
