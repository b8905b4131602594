#pragma once
// The texts of the tunnel commands.

namespace lark {

inline constexpr const char* turn_off_to_edit_text = "Turn the tunnel off before editing it.";
inline constexpr const char* turn_off_to_delete_text = "Turn the tunnel off before deleting it.";
inline constexpr const char* turn_off_to_change_text = "Turn the tunnel off before changing this setting.";
inline constexpr const char* edited_text_too_large_text = "That text is too large to be a WireGuard tunnel.";
inline constexpr const char* synced_tunnel_too_large_text = "That synced tunnel is too large.";

}  // namespace lark
