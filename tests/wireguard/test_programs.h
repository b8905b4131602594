#pragma once
// Child programs a test starts by absolute path with an explicit environment: run to the end with
// their output kept, or started in the background with their output in a file.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lark::testing {

inline const std::vector<std::string> plain_environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};

struct ProgramRun {
    int exit_code = -1;
    std::string output;  // standard output and standard error together
};

ProgramRun run_captured(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment = plain_environment);

// -1 when the program cannot be started.
pid_t start_logged(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                   const std::filesystem::path& log);
int wait_for_program(pid_t child);
void stop_program(pid_t child);

}  // namespace lark::testing
