#pragma once
// Running a real program from a test: argument vector, small standard input, captured output.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lark::testing {

struct ProgramOutput {
    int exit_code = -1;
    std::string output;  // standard output
};

// Runs the program with the arguments and the input (which must fit a pipe's buffer), and waits
// for it. Nothing when it cannot be started.
std::optional<ProgramOutput> run_program(const std::filesystem::path& program,
                                         const std::vector<std::string>& arguments, const std::string& input = "");

}  // namespace lark::testing
