#pragma once
#include <filesystem>

#include "common/result.h"

namespace lark {

// Starts the very file open behind `program` (a descriptor, not a name, so that nobody can put
// another file under the name between its check and its start), with no arguments but
// `shown_name` as the program's own name, this process's environment, working folder and
// standard streams, and no other open descriptor (a script keeps one on its own file, which its
// interpreter reads). It is not waited for: a detached thread reaps it when it ends. The error
// is the system's error text.
Status start_detached(int program, const std::filesystem::path& shown_name);

}  // namespace lark
