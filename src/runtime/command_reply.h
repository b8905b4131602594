#pragma once
#include "common/json.h"
#include "common/result.h"

namespace lark {

// One command's outcome: its JSON reply, or the one error text the page shows.
using CommandReply = Result<Json>;

inline constexpr const char* not_built_yet_text = "This part of Larkspan is not built yet.";

inline CommandReply not_built_yet() { return fail(not_built_yet_text); }

}  // namespace lark
