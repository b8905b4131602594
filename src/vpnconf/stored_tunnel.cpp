#include "vpnconf/stored_tunnel.h"

#include <cerrno>

#include "common/files.h"
#include "vpnconf/tunnel_config.h"
#include "vpnconf/tunnel_text.h"

namespace lark {

Result<std::string> read_stored_tunnel(const HeldFolder& folder, std::string_view file_name) {
    auto text = folder.read_at_most(file_name, max_tunnel_text_bytes);
    if (!text && is_too_large_file(text.error())) return fail(Error(tunnel_file_too_large_text, EFBIG));
    return text;
}

}  // namespace lark
