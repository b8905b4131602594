#pragma once
// Reading a stored tunnel file. A tunnel text is at most max_tunnel_text_bytes long, so a larger
// file in the tunnel folder is refused by its size before any of it is read: a huge file (a
// sparse one of gigabytes costs nothing to make) never holds up the commands that list or read
// tunnels.
#include <string>
#include <string_view>

#include "common/held_folder.h"
#include "common/result.h"

namespace lark {

// The bytes of the file `file_name` in the tunnel folder. A file larger than a tunnel text fails
// with tunnel_file_too_large_text (cause EFBIG); other failures are the system's error text.
Result<std::string> read_stored_tunnel(const HeldFolder& folder, std::string_view file_name);

}  // namespace lark
