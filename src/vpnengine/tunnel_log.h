#pragma once
// The runner's two reports in the tunnel folder: the log ("<name>.log", started afresh at each
// start, one plain line per message) and the state file ("<name>.state", one line).
#include <filesystem>
#include <string_view>

#include "common/guarded.h"
#include "common/result.h"
#include "common/unique_fd.h"

namespace lark {

// Removes the file (any failure ignored), then creates it new for writing, mode 0600; fails when
// something of that name appears again meanwhile. The error is the system's text.
Result<UniqueFd> create_fresh_file(const std::filesystem::path& path);

// create_fresh_file, then the text as it is, then close; every failure is ignored.
void write_state_file(const std::filesystem::path& path, std::string_view text);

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
