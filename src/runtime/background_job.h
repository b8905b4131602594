#pragma once
// What the background jobs of the tools (turning a tunnel on or off, the hotspot's changes, the
// scan's coordinator) share: launching a job (claim the tool's slot, run the body on the job's
// thread, record the outcome and free the slot), the job's thread and its stop, the record a
// tool's job command answers with, the texts a slot answers with when it cannot take a job or no
// thread can start, and the one for a failure that no code foresaw (a job's, or a command's in
// the dispatcher).
//
// Three kinds of thread stay outside this module, because its one-job-at-a-time slot would change
// what they do. The capture thread: `stop_capture` takes the run out of its slot before it waits
// for the thread, so a capture started during that wait runs beside the old thread, whereas a
// JobThread joins the last thread when the next one replaces it; and its outcome is the run's own
// record, collected by `poll_capture`, not a slot. The city database refresh: started once per
// process by the set-up step, with no command that waits for it and no outcome to record; the
// lookup state's stop() ends it through its own stop token. The engine threads: they run in the
// tunnel runner, a process of its own, wait on descriptors and the adapter's events rather than a
// stop token, and the runner ends them in an order of its own (and leaves one that does not end
// within 5 s behind instead of waiting for it).
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

#include "common/guarded.h"
#include "common/json.h"
#include "common/result.h"

namespace lark {

// The answer of a job slot whose lock was left by a holder that failed.
inline constexpr const char* job_busy_text = "busy";

// "An unexpected error stopped this action", with the failure's own text when it has one.
std::string unexpected_failure_text(const char* what);

// "Could not start the change", with the system's text for why no thread could start: every tool
// answers with it when its job's thread cannot be started.
std::string job_not_started_text(int error_number);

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

// Records a job's outcome in a slot whose record has `running` and `error`, and frees the slot;
// `also` sets the tool's other members. A slot whose lock was left by a failed holder keeps its
// record.
template <class Job>
void finish_job_slot(Guarded<Job>& slot, std::optional<std::string> error,
                     const std::type_identity_t<std::function<void(Job&)>>& also = {}) {
    auto job = slot.lock();
    if (!job) return;
    if (also) also(**job);
    (*job)->error = std::move(error);
    (*job)->running = false;
}

// A tool's job as JobThread::launch runs it. `claim` takes the tool's slot or gives the text why
// it cannot; `finish` records the outcome (none for success, else the error's text) and frees the
// slot. A tool without a slot leaves both empty.
struct JobSteps {
    std::function<Status()> claim;
    std::function<Status(std::stop_token)> body;
    std::function<void(std::optional<std::string> error)> finish;
};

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

    // Claims, starts the body on a thread of its own and finishes with its outcome as the
    // thread's last step (a body that throws fails with the unexpected-failure text). When no
    // thread starts, the job is finished with job_not_started_text and the launch fails with it.
    Status launch(JobSteps job, const Starter& start = start_jthread);

    // Starts the body on a thread of its own. When none starts, the error is the system's text
    // with its errno value as the cause: ECANCELED after stop() when jobs are refused then, EAGAIN
    // when the failure has no code of its own.
    Status launch(Body body, const Starter& start = start_jthread);

    // Asks the running job to end without waiting for it.
    void request_stop();

    void stop();

    static std::jthread start_jthread(Body body);

private:
    const AfterStop after_stop_;
    std::mutex lock_;
    std::jthread thread_;
    bool refusing_ = false;
};

}  // namespace lark
