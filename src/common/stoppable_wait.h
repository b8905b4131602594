#pragma once
// Pauses that end early when a stop is requested, so the threads that take them can be ended.
#include <chrono>
#include <stop_token>

namespace lark {

// Waits for the duration or until a stop is requested on the token; true when the full
// duration passed without a stop request.
bool wait_unless_stopped(std::stop_token stop, std::chrono::milliseconds duration);

}  // namespace lark
