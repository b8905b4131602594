#pragma once
// Starting a program that outlives this process and is none of its business afterwards.
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"

namespace lark {

// Starts the program (an absolute path) with these arguments after its own path and exactly this
// environment, in a session of its own, with standard input and output on /dev/null, no other
// descriptor of this process, default signal handling and "/" as working folder. It is started
// through an intermediate child that ends at once, so it is never this process's child and the
// system reaps it when it ends; no thread waits for it. Returns once the program has been
// executed, with a process descriptor (pidfd) of it that becomes readable when it ends, whoever
// reaps it (not open where the system has no process descriptors). The error is the system's
// error text (a missing program, a fork that failed). `handed_descriptor`, when not -1, is the
// one descriptor handed on on purpose: the program finds it open as its descriptor 3.
Result<UniqueFd> start_detached_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment, int handed_descriptor = -1);

// Whether the process of a descriptor from start_detached_process has ended; false for a
// descriptor that is not open.
bool detached_process_ended(const UniqueFd& process);

}  // namespace lark
