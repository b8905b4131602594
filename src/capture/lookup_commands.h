#pragma once
// The rows of the two look-up commands.
#include "capture/lookup_state.h"
#include "runtime/command_row.h"
#include "services/ipdb_folder.h"

namespace lark {

// geo_lookup runs as a task, ip_details on the main thread.
CommandRows lookup_command_rows(LookupState& state, const IpdbFolder& ipdb);

}  // namespace lark
