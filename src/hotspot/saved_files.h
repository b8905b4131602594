#pragma once
// The hotspot folder and its two records: "hotspot.json" (the saved hotspot settings) and
// "sharing.json" (the pair of connections whose sharing this program turned on).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/held_folder.h"
#include "common/result.h"
#include "runtime/app_handle.h"

namespace lark {

inline constexpr std::string_view saved_file_name = "hotspot.json";
inline constexpr std::string_view pair_file_name = "sharing.json";
inline constexpr std::string_view result_file_name = "sharing-result.json";

// "hotspot.json". The passphrase is kept as the user typed it: the file is 0600 in a 0700 folder.
struct Saved {
    std::string ssid;
    std::string password;
    std::string public_adapter;
    bool auto_share = true;
};

// "sharing.json".
struct Pair {
    std::string public_name;   // stored as `public`
    std::string private_name;  // stored as `private`
    bool via_hotspot = false;
};

// The app data folder's "hotspot" subfolder, created (0700) when missing, opened through the held
// data folder (a link in its place refused) and held by whoever uses it.
Result<std::shared_ptr<const HeldFolder>> hotspot_dir(const AppHandle& app);

// The record in a text of "hotspot.json", or nothing when the text is invalid: it must be one
// object (or an array of up to four values in key order) with no key twice and no value of
// another type, null included.
std::optional<Saved> parse_saved(std::string_view text);

// The folder's "hotspot.json"; a missing, unreadable or invalid file gives the default record.
Saved read_saved(const HeldFolder& folder);

// Writes the record, pretty-printed, through "hotspot.json.tmp". The error is the system's text.
Status write_saved(const HeldFolder& folder, const Saved& saved);

// The pair in a text of "sharing.json" (`public` and `private` required, or an array of two or
// three values), or a failure that callers treat as no pair.
Result<Pair> parse_pair(std::string_view text);

// The folder's "sharing.json", when there is a valid one.
std::optional<Pair> read_pair(const HeldFolder& folder);

// Writes the pair, pretty-printed, through "sharing.json.tmp". The error is the system's text.
Status write_pair(const HeldFolder& folder, const Pair& pair);

// The stored forms, keys in the record's order and no line break after the closing brace.
std::string saved_text(const Saved& saved);
std::string pair_text(const Pair& pair);

}  // namespace lark
