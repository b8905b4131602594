#pragma once
// The edit merge: the editor shows every stored key as "<unchanged>"; this puts the stored keys
// back before the edited text is read.
#include <string>
#include <string_view>

#include "vpnconf/tunnel_config.h"

namespace lark {

inline constexpr std::string_view unchanged_key_placeholder = "<unchanged>";

// The edited text with "<unchanged>" replaced on PrivateKey lines by the stored private key, and
// on PresharedKey lines of a [Peer] section by the preshared key of the stored peer with that
// section's PublicKey. Every line keeps its place; lines are joined by line feeds, with none
// after the last. Never fails: a placeholder left in place is refused by the reader.
std::string merge_unchanged_keys(std::string_view edited_text, const TunnelConfig& stored);

}  // namespace lark
