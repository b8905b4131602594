#include "vpnengine/merge_unchanged_keys.h"

#include <optional>
#include <vector>

#include "common/utf8.h"
#include "vpnconf/tunnel_lines.h"

namespace lark {
namespace {

struct Setting {
    std::string_view name_as_written;  // the text before the first "=", untrimmed
    std::string_view name;             // trimmed
    std::string_view value;            // the text after the first "=", trimmed
};

std::optional<Setting> setting_of(std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view before = line.substr(0, equals);
    return Setting{before, trim_white_space(before), trim_white_space(line.substr(equals + 1))};
}

bool is_section_header(std::string_view line) { return trim_white_space(line).starts_with('['); }

// For every line, the first PublicKey value of the peer section it belongs to (nothing outside
// peer sections and in peer sections without one).
std::vector<std::optional<std::string>> section_public_keys(const std::vector<std::string_view>& lines) {
    std::vector<std::optional<std::string>> keys(lines.size());
    std::size_t start = 0;
    while (start < lines.size()) {
        std::size_t end = start + 1;
        while (end < lines.size() && !is_section_header(lines[end])) ++end;
        const bool peer_section =
            is_section_header(lines[start]) && equals_ignoring_ascii_case(trim_white_space(lines[start]), "[peer]");
        if (peer_section) {
            std::optional<std::string> key;
            for (std::size_t i = start; i < end && !key; ++i) {
                const auto setting = setting_of(lines[i]);
                if (setting && equals_ignoring_ascii_case(setting->name, "publickey")) {
                    const std::string_view value = lines[i].substr(lines[i].find('=') + 1);
                    key = std::string(trim_white_space(value.substr(0, value.find('#'))));
                }
            }
            for (std::size_t i = start; i < end; ++i) keys[i] = key;
        }
        start = end;
    }
    return keys;
}

std::optional<std::string> stored_preshared_key(const TunnelConfig& stored,
                                                const std::optional<std::string>& public_key) {
    if (!public_key) return std::nullopt;
    for (const PeerConfig& peer : stored.peers)
        if (peer.public_key == *public_key) return peer.preshared_key;
    return std::nullopt;
}

}  // namespace

std::string merge_unchanged_keys(std::string_view edited_text, const TunnelConfig& stored) {
    const std::vector<std::string_view> lines = split_tunnel_lines(edited_text);
    const std::vector<std::optional<std::string>> public_keys = section_public_keys(lines);
    std::string merged;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) merged += '\n';
        const auto setting = setting_of(lines[i]);
        std::optional<std::string> key;
        if (setting && setting->value == unchanged_key_placeholder) {
            if (equals_ignoring_ascii_case(setting->name, "privatekey")) key = stored.private_key;
            else if (equals_ignoring_ascii_case(setting->name, "presharedkey"))
                key = stored_preshared_key(stored, public_keys[i]);
        }
        if (key) merged.append(setting->name_as_written).append("= ").append(*key);
        else merged.append(lines[i]);
    }
    return merged;
}

}  // namespace lark
