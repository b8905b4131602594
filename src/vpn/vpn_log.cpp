#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "common/system_calls.h"
#include "common/utf8.h"
#include "vpn/tunnel_folder.h"
#include "vpn/vpn_commands.h"
#include "vpnconf/tunnel_files.h"
#include "vpnconf/tunnel_lines.h"

namespace lark {
namespace {

constexpr std::size_t log_tail_bytes = 65536;
constexpr std::size_t log_tail_lines = 200;

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The bytes as text, invalid sequences replaced; a tail that was cut inside a character begins
// with that character's last one to three bytes, which become one replacement character.
std::string tail_text(std::string_view bytes, bool cut) {
    std::size_t stray = 0;
    while (cut && stray < 3 && stray < bytes.size() && is_continuation_byte(bytes[stray])) ++stray;
    if (stray == 0) return utf8_lossy(bytes);
    return std::string(replacement_character) + utf8_lossy(bytes.substr(stray));
}

}  // namespace

CommandReply vpn_log(AppHandle& app, const std::string& name) {
    LARK_TRY(const auto folder, tunnel_folder_for(app, name));
    const auto log = folder->open_file(log_file_name(name), O_RDONLY | O_NONBLOCK);
    if (!log) return Json("");
    const int fd = log->get();
    const auto info = file_status(fd);
    const std::size_t size = info && info->st_size > 0 ? static_cast<std::size_t>(info->st_size) : 0;
    if (::lseek(fd, static_cast<off_t>(size - std::min(size, log_tail_bytes)), SEEK_SET) < 0)
        return fail(last_system_error());
    // The runner may be appending meanwhile: read to the end, but never more than the tail.
    std::string bytes(log_tail_bytes, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR) continue;
            return fail(last_system_error());
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    const std::string text = tail_text(bytes, size > log_tail_bytes);
    const std::vector<std::string_view> lines = split_tunnel_lines(text);
    const std::size_t first = lines.size() > log_tail_lines ? lines.size() - log_tail_lines : 0;
    std::string tail;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) tail += '\n';
        tail.append(lines[i]);
    }
    return Json(tail);
}

}  // namespace lark
