#pragma once
// The filter file and the six named stores: JSON values the page keeps on disk, stored as
// they are given and handed back unchanged.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/files.h"
#include "common/held_folder.h"
#include "common/json.h"
#include "runtime/app_handle.h"
#include "runtime/command_reply.h"

namespace lark {

// The store names, in the order in which a name is compared; each is "<name>.json".
inline constexpr std::array<std::string_view, 6> STORE_NAMES{
    "labels", "capture-filter", "ip-storage", "ip-storage-deleted", "vpn-deleted", "cloud-session",
};

inline constexpr const char* unknown_store_text = "Unknown store.";
inline constexpr const char* damaged_filters_text = "Your saved filters file is damaged.";
inline constexpr const char* damaged_store_text = "A saved file is damaged.";

inline constexpr const char* filters_file_name = "filters.json";

// "<name>.json" for a name in STORE_NAMES (exact bytes); any other name fails with
// "Unknown store." before the disk is touched.
Result<std::string> store_file_name(std::string_view name);

// The value in the file, members of objects in byte order of their keys; null when the file
// does not exist. A file that cannot be read fails with the damaged text and the system's
// error text in parentheses and stays; a file that is not one JSON value is moved aside to the
// first free ".bak" name and the failure names the kept copy.
Result<Json> read_store_file(const HeldFolder& folder, const std::string& file_name, std::string_view damaged_text);

// Replaces the file with the value in the stored pretty form (keys in byte order), through the
// temporary file "<name>.json.tmp". The error is the system's error text alone.
Status write_store_file(const HeldFolder& folder, const std::string& file_name, const Json& value,
                        const AtomicWriteHooks& hooks = {});

CommandReply get_filters(AppHandle& app);
CommandReply save_filters(AppHandle& app, const Json& filters);
CommandReply get_store(AppHandle& app, const std::string& name);
CommandReply save_store(AppHandle& app, const std::string& name, const Json& value);

}  // namespace lark
