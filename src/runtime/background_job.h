#pragma once
// What the background jobs of the tools (turning a tunnel on or off, the hotspot's changes) share:
// claiming a tool's one job slot, running a job's body so that it always ends with an outcome,
// the texts a slot answers with when it cannot take a job, and the one for a failure that no
// code foresaw (a job's, or a command's in the dispatcher).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/guarded.h"
#include "common/result.h"

namespace lark {

// The answer of a job slot whose lock was left by a holder that failed.
inline constexpr const char* job_busy_text = "busy";

// "An unexpected error stopped this action", with the failure's own text when it has one.
std::string unexpected_failure_text(const char* what);

// Runs a job's body on its thread: a body that throws fails with the unexpected-failure text, so
// the caller always has an outcome to finish the slot with.
Status run_job_body(const std::function<Status()>& body);

// An outcome as a slot records it: none for success, else the error's text.
std::optional<std::string> outcome_text(const Status& outcome);

// Claims a slot whose record has a `running` flag: "busy" when the slot's lock was left by a
// failed holder, `running_text` while a job runs; otherwise the record becomes `claimed`.
template <class Job>
Status claim_job_slot(Guarded<Job>& slot, std::string_view running_text, Job claimed) {
    auto job = slot.lock();
    if (!job) return fail(job_busy_text);
    if ((*job)->running) return fail(std::string(running_text));
    **job = std::move(claimed);
    return {};
}

}  // namespace lark
