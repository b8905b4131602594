#include "runtime/background_job.h"

namespace lark {

std::string unexpected_failure_text(const char* what) {
    std::string text = "An unexpected error stopped this action";
    if (what && *what) text.append(": ").append(what);
    return text + ".";
}

}  // namespace lark
