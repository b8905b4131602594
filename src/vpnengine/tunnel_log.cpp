#include "vpnengine/tunnel_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "common/files.h"
#include "common/system_calls.h"

namespace lark {

Result<UniqueFd> create_fresh_file(const std::filesystem::path& path) {
    (void)::unlink(path.c_str());
    return open_file(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, private_file_mode);
}

void write_state_file(const std::filesystem::path& path, std::string_view text) {
    auto file = create_fresh_file(path);
    if (!file) return;
    (void)write_all(file->get(), text);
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
