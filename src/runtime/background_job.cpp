#include "runtime/background_job.h"

#include <cerrno>
#include <exception>
#include <system_error>

#include "common/json_build.h"
#include "common/os_error.h"

namespace lark {

std::string unexpected_failure_text(const char* what) {
    std::string text = "An unexpected error stopped this action";
    if (what && *what) text.append(": ").append(what);
    return text + ".";
}

std::string job_not_started_text(int error_number) {
    return "Could not start the change: " + os_error_text(error_number);
}

Status run_job_body(const std::function<Status()>& body) {
    try {
        return body();
    } catch (const std::exception& failure) {
        return fail(unexpected_failure_text(failure.what()));
    } catch (...) {
        return fail(unexpected_failure_text(nullptr));
    }
}

std::optional<std::string> outcome_text(const Status& outcome) {
    if (outcome) return std::nullopt;
    return outcome.error().text();
}

Json job_record(bool running, std::initializer_list<JobRecordText> texts) {
    Json record = Json::object();
    record["running"] = running;
    for (const auto& [name, text] : texts) record[name] = text;
    return record;
}

std::jthread JobThread::start_jthread(Body body) { return std::jthread(std::move(body)); }

Status JobThread::launch(Body body, const Starter& start) {
    std::lock_guard<std::mutex> hold(lock_);
    int cause = ECANCELED;
    if (!refusing_) {
        try {
            thread_ = start(std::move(body));
            return {};
        } catch (const std::system_error& failure) {
            if (failure.code().value() != 0) return fail(failure.what(), failure.code().value());
            cause = EAGAIN;
        } catch (...) {
            cause = EAGAIN;
        }
    }
    return fail(std::generic_category().message(cause), cause);
}

Status JobThread::launch(JobSteps job, const Starter& start) {
    if (job.claim) LARK_CHECK(job.claim());
    std::function<void(std::optional<std::string>)> finish = std::move(job.finish);
    if (!finish) finish = [](std::optional<std::string>) {};
    auto launched =
        launch([body = std::move(job.body), finish](
                   std::stop_token stop) { finish(outcome_text(run_job_body([&] { return body(std::move(stop)); }))); },
               start);
    if (launched) return {};
    std::string text = job_not_started_text(launched.error().cause());
    finish(text);
    return fail(std::move(text));
}

void JobThread::request_stop() {
    std::lock_guard<std::mutex> hold(lock_);
    thread_.request_stop();
}

void JobThread::stop() {
    std::jthread ending;
    {
        std::lock_guard<std::mutex> hold(lock_);
        refusing_ = after_stop_ == AfterStop::refuse_jobs;
        ending = std::move(thread_);
    }
    if (ending.joinable()) {
        ending.request_stop();
        ending.join();
    }
}

}  // namespace lark
