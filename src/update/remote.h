#pragma once
// The update record "update.json" as the update server publishes it.
#include <optional>
#include <string>
#include <string_view>

namespace lark {

struct Remote {
    std::string version;
    std::optional<std::string> url;
    std::optional<std::string> notes;
    std::optional<std::string> sha256;
};

// An object with `version` (a string) and optional `url`, `notes`, `sha256` (strings or null),
// other keys ignored and none of the four repeated; or an array of exactly those four in that
// order. Empty for anything else.
std::optional<Remote> parse_remote(std::string_view text);

// The published digest as 64 lower-case hexadecimal digits (white space around it and upper-case
// letters allowed), or empty.
std::optional<std::string> parse_sha256_text(const std::optional<std::string>& text);

}  // namespace lark
