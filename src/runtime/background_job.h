#pragma once
// What the background jobs of the tools (turning a tunnel on or off, the hotspot's changes, the
// scan's coordinator) share: claiming a tool's one job slot, the job's thread and its stop,
// running a job's body so that it always ends with an outcome, the record a tool's job command
// answers with, the texts a slot answers with when it cannot take a job, and the one for a
// failure that no code foresaw (a job's, or a command's in the dispatcher).
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "common/guarded.h"
#include "common/json.h"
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

// A text member of a job's record; a job without that text shows null.
struct JobRecordText {
    const char* name;
    std::optional<std::string> text;
};

// A job's record as the page reads it: `running` first, then the tool's text members in the
// order given (the order is part of the reply).
Json job_record(bool running, std::initializer_list<JobRecordText> texts);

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

// Whether a tool takes jobs after its state's stop().
enum class AfterStop { refuse_jobs, take_jobs };

// The thread of a tool's current or last job. A new job's thread replaces the last one, whose job
// has ended by then (the tool's slot was free), so the replacement waits at most for that
// thread's last step. stop() asks the running job to end and waits for its thread; a tool that
// takes jobs after it ends the next one's thread when it is replaced or destroyed.
class JobThread {
public:
    using Body = std::function<void(std::stop_token)>;
    // Starts a thread running the body; throws std::system_error when no thread can be started.
    using Starter = std::function<std::jthread(Body)>;

    explicit JobThread(AfterStop after_stop = AfterStop::refuse_jobs) : after_stop_(after_stop) {}
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    // Starts the body on a thread of its own. When none starts, the error is the system's text
    // with its errno value as the cause: ECANCELED after stop() when jobs are refused then, EAGAIN
    // when the failure has no code of its own.
    Status launch(Body body, const Starter& start = start_jthread);

    void stop();

    static std::jthread start_jthread(Body body);

private:
    const AfterStop after_stop_;
    std::mutex lock_;
    std::jthread thread_;
    bool refusing_ = false;
};

}  // namespace lark
