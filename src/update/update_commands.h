#pragma once
// The rows of the update commands.
#include "runtime/app_handle.h"
#include "runtime/command_row.h"

namespace lark {

CommandRows update_command_rows(AppHandle& app);

}  // namespace lark
