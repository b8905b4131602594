#pragma once
// The rows of the update commands.
#include "runtime/app_handle.h"
#include "runtime/command_row.h"
#include "update/update_state.h"

namespace lark {

CommandRows update_command_rows(UpdateState& state, AppHandle& app);

}  // namespace lark
