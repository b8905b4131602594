#pragma once
// Running a system program to its end and collecting what it prints: started by absolute path
// with an argument vector (never through a shell), with an environment built for that one child,
// standard input empty or a text given to it, no other descriptor of this process, and always
// reaped.
#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "common/passed_capabilities.h"
#include "common/result.h"

namespace lark {

// Environment entries in the "NAME=value" form.
using EnvironmentEntries = std::vector<std::string>;
using EnvironmentVariables = std::vector<std::pair<std::string, std::string>>;

// The entries with each variable set in turn: an entry of the same name is replaced, so a later
// variable wins over an earlier one and over the inherited entry.
EnvironmentEntries environment_with(EnvironmentEntries entries, const EnvironmentVariables& variables);

struct ChildProgram {
    std::filesystem::path program;       // must be absolute
    std::vector<std::string> arguments;  // after the program's own name
    EnvironmentEntries environment;      // the child's whole environment
    // When set, the child (and whatever it started in its process group) is killed once this
    // much time has passed, and the run fails.
    std::optional<std::chrono::milliseconds> time_limit;
    // What the child reads on its standard input, then its end. Empty: /dev/null. A child that
    // ends or closes its input before reading all of it is not an error.
    std::string input{};
    // Capabilities of this process that the child keeps through its exec (passed_capabilities.h);
    // none for every child that does not name them.
    std::vector<Capability> passed_capabilities{};
};

struct ChildOutcome {
    std::string output;  // standard output, all of it
    std::string errors;  // standard error, all of it
    // The exit code, or nothing when a signal ended the child.
    std::optional<int> exit_code;
};

// Starts the program, reads both outputs while it runs and waits for it to end. The error is the
// system's error text: the start failed (a path that is not absolute counts as a missing
// program), the time limit passed ("Timer expired"), or a stop was requested on the token
// ("Operation canceled"); in the last two cases the child has been killed and reaped.
Result<ChildOutcome> run_child(const ChildProgram& child, std::stop_token stop = {});

}  // namespace lark
