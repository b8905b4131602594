#pragma once
// The filter file and the six named stores.
#include <string>

#include "common/json.h"
#include "core/app_handle.h"
#include "core/command_reply.h"

namespace lark {

CommandReply get_filters(AppHandle& app);
CommandReply save_filters(AppHandle& app, const Json& filters);
CommandReply get_store(AppHandle& app, const std::string& name);
CommandReply save_store(AppHandle& app, const std::string& name, const Json& value);

}  // namespace lark
