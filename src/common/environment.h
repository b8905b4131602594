#pragma once
// Reading this process's environment. The program reads it once, at start-up; children get an
// explicit copy.
#include <optional>
#include <string>
#include <vector>

namespace lark {

std::optional<std::string> environment_value(const char* name);

// Every "NAME=value" entry of the environment as it is now.
std::vector<std::string> environment_snapshot();

}  // namespace lark
