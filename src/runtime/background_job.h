#pragma once
// What the background jobs of the tools (turning a tunnel on or off, the hotspot's changes) share:
// the texts a job's slot answers with when it cannot take a job, and the one for a failure that no
// code foresaw (a job's, or a command's in the dispatcher).
#include <string>

namespace lark {

// The answer of a job slot whose lock was left by a holder that failed.
inline constexpr const char* job_busy_text = "busy";

// "An unexpected error stopped this action", with the failure's own text when it has one.
std::string unexpected_failure_text(const char* what);

}  // namespace lark
