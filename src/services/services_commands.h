#pragma once
// The rows of the settings, data folder, filter and store commands.
#include "runtime/app_handle.h"
#include "runtime/command_row.h"

namespace lark {

CommandRows services_command_rows(AppHandle& app);

}  // namespace lark
