#include "runtime/background_job.h"

#include <exception>

namespace lark {

std::string unexpected_failure_text(const char* what) {
    std::string text = "An unexpected error stopped this action";
    if (what && *what) text.append(": ").append(what);
    return text + ".";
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

}  // namespace lark
