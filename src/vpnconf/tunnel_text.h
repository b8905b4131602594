#pragma once
// The tunnel text: the program's strict subset of WireGuard's configuration format.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "vpnconf/tunnel_config.h"

namespace lark {

// The refusal of a text longer than max_tunnel_text_bytes.
inline constexpr const char* tunnel_file_too_large_text = "That file is too large to be a WireGuard tunnel.";

// The tunnel, or the first problem found as one message ("Line {}: {}" where a line is at
// fault). Settings that would run a command (PreUp, PostUp, PreDown, PostDown) are refused.
Result<TunnelConfig> parse_tunnel_text(std::string_view text);

// The one fixed layout; parsing it gives back an equal tunnel.
std::string write_tunnel_text(const TunnelConfig& config);

// Writes write_tunnel_text(config) to "<name>.conf.tmp" beside the ".conf" path (mode 0600) and
// renames it over the ".conf" path. The error is the system's error text.
Status save_tunnel_file(const std::filesystem::path& conf_path, const TunnelConfig& config);

}  // namespace lark
