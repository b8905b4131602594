#pragma once
// The capture, capture-file and look-up commands.
#include <string>
#include <vector>

#include "capture/adapters.h"
#include "capture/capture_files.h"
#include "capture/capture_state.h"
#include "capture/live_capture.h"
#include "capture/replay.h"
#include "runtime/command_reply.h"
#include "runtime/command_row.h"

namespace lark {

// The rows of the capture and capture-file commands (the look-ups have rows of their own).
CommandRows capture_command_rows(CaptureState& state);

}  // namespace lark
