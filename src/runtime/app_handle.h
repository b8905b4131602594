#pragma once
// What command bodies may ask of the application shell: the app data folder and a request to
// end the process. The desktop window, the test bridge and the tests each provide one.
#include <memory>

#include "common/held_folder.h"
#include "common/result.h"

namespace lark {

class AppHandle {
public:
    virtual ~AppHandle() = default;
    // The per-user app data folder, opened once (created with mode 0700 when missing, every
    // component of its path checked) and held open: every file the commands read, write, rename
    // or remove under it is reached through it, never through its path again. Fails with
    // "unknown path" when the folder cannot be determined, with the text saying why it is
    // refused, or with the text saying it was moved or replaced since it was opened.
    virtual Result<std::shared_ptr<const HeldFolder>> app_data_folder() const = 0;
    // Asks the shell to end the process with this exit code once the current work is done.
    virtual void request_exit(int exit_code) = 0;
};

}  // namespace lark
