#pragma once
// The tunnel files found in a listing of the tunnel folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/held_folder.h"
#include "common/result.h"

namespace lark {

struct TunnelFileEntry {
    std::string name;           // the file name without ".conf"
    std::string file_name;      // "<name>.conf"
    std::int64_t modified = 0;  // last-write time in whole milliseconds since 1970, 0 before
};

// The tunnel name of a file name: the part before the last "." when the extension after it is
// exactly "conf" (a name that starts with its only "." has no extension) and that part is a
// valid tunnel name.
std::optional<std::string> tunnel_name_of_file(std::string_view file_name);

// The entries of the folder that are tunnel files by name, in the order the system lists them.
// Entries that cannot be examined are left out. Fails with the system's error text when the
// folder cannot be listed.
Result<std::vector<TunnelFileEntry>> list_tunnel_files(const HeldFolder& folder);

}  // namespace lark
