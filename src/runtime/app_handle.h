#pragma once
// What command bodies may ask of the application shell: the app data folder and a request to
// end the process. The desktop window, the test bridge and the tests each provide one.
#include <filesystem>

#include "common/result.h"

namespace lark {

class AppHandle {
public:
    virtual ~AppHandle() = default;
    // The per-user app data folder, resolved but not created; "unknown path" when it cannot be
    // determined.
    virtual Result<std::filesystem::path> app_data_folder() const = 0;
    // Asks the shell to end the process with this exit code once the current work is done.
    virtual void request_exit(int exit_code) = 0;
};

}  // namespace lark
