#pragma once
// The tunnel's options file "<name>.options": one compact JSON line with the kill-switch flag.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/held_folder.h"
#include "common/result.h"

namespace lark {

// The largest options file that is read; a larger one is refused by its size, unread.
inline constexpr std::size_t max_options_file_bytes = 4096;

// `{"killswitch":true}` or `{"killswitch":false}`, then a line feed.
std::string killswitch_option_text(bool killswitch);

// Writes the whole text through "<name>.options.tmp" and a rename (mode 0600), so a reader never
// finds the file half written. The error is the system's error text.
Status write_options_file(const std::filesystem::path& path, std::string_view text);

// True only when "<name>.options" holds a JSON object whose member "killswitch" is true; a
// missing, unreadable, oversized or invalid file gives false.
bool read_killswitch_option(const std::filesystem::path& folder, std::string_view name);
bool read_killswitch_option(const HeldFolder& folder, std::string_view name);

// The same judgement over the file's text.
bool killswitch_option_in_text(std::string_view text);

}  // namespace lark
