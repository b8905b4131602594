#include "vpnengine/tunnel_log.h"

#include <string>

#include "common/system_calls.h"
#include "vpnconf/tunnel_files.h"
#include "vpnengine/runner_folder.h"

namespace lark {

Status write_state_file(int folder_fd, std::string_view name, std::string_view text) {
    LARK_TRY(UniqueFd file, create_fresh_file_at(folder_fd, tunnel_file_name(name, "state")));
    LARK_CHECK(write_all(file.get(), text));
    return close_file(file);
}

void TunnelLog::log_line(std::string_view message) {
    auto file = file_.lock();
    if (!file || !**file) return;
    std::string line(message);
    line += '\n';
    (void)write_all((*file)->get(), line);
}

void TunnelLog::close() {
    auto file = file_.lock();
    if (file) (*file)->reset();
}

}  // namespace lark
