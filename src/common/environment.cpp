#include "common/environment.h"

#include <cstdlib>

extern char** environ;

namespace lark {

std::optional<std::string> environment_value(const char* name) {
    // The program reads its environment at start-up and never changes it, so no setenv can race this.
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
    if (!value) return std::nullopt;
    return std::string(value);
}

std::vector<std::string> environment_snapshot() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}

}  // namespace lark
