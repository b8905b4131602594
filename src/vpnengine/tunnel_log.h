#pragma once
// The runner's two reports in the tunnel folder: the log ("<name>.log", started afresh at each
// start, one plain line per message) and the state file ("<name>.state", one line).
#include <string_view>

#include "common/guarded.h"
#include "common/result.h"
#include "common/unique_fd.h"

namespace lark {

// The state file of the tunnel in the folder of the descriptor, created afresh
// (create_fresh_file_at), then the text as it is, then closed. The error is the system's text;
// most callers ignore it.
Status write_state_file(int folder_fd, std::string_view name, std::string_view text);

class TunnelLog {
public:
    explicit TunnelLog(UniqueFd file) : file_(std::in_place, std::move(file)) {}

    // Appends the message and a line feed; a failed write is ignored.
    void log_line(std::string_view message);
    void close();

private:
    Guarded<UniqueFd> file_;
};

}  // namespace lark
