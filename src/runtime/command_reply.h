#pragma once
#include "common/json.h"
#include "common/result.h"

namespace lark {

// One command's outcome: its JSON reply, or the one error text the page shows.
using CommandReply = Result<Json>;

}  // namespace lark
