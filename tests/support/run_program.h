#pragma once
// Running a real program from a test: argument vector, small standard input, an environment of
// the test's choice, captured output. The one way the tests run a tool (ip, openssl, tcpdump,
// PostgreSQL's, wg, sha256sum) and wait for it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lark::testing {

struct ProgramOutput {
    int exit_code = -1;  // -1 when the program could not be started or did not exit by itself
    std::string output;  // standard output, and standard error too with `errors_too`
};

struct ProgramOptions {
    std::string input = {};  // standard input; it must fit a pipe's buffer
    // The program's whole environment; none = this process's.
    std::optional<std::vector<std::string>> environment = {};
    // Standard error joins the output instead of going to the test's own.
    bool errors_too = false;
};

// Runs the program (an absolute path) with the arguments, with default signal handling, and waits
// for it.
ProgramOutput run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          const ProgramOptions& options = {});

}  // namespace lark::testing
