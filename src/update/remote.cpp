#include "update/remote.h"

#include <array>

#include "common/json.h"
#include "common/utf8.h"

namespace lark {
namespace {

constexpr std::array<std::string_view, 4> remote_keys = {"version", "url", "notes", "sha256"};

// A string, or null for null; empty (the outer optional) for any other type.
std::optional<std::optional<std::string>> optional_text(const Json& value) {
    if (value.is_null()) return std::optional<std::string>();
    if (value.is_string()) return std::optional<std::string>(value.get<std::string>());
    return std::nullopt;
}

std::optional<Remote> remote_from_fields(const Json* fields[4]) {
    if (!fields[0] || !fields[0]->is_string()) return std::nullopt;
    Remote remote;
    remote.version = fields[0]->get<std::string>();
    std::optional<std::string>* optional_fields[] = {&remote.url, &remote.notes, &remote.sha256};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!fields[i + 1]) continue;
        auto text = optional_text(*fields[i + 1]);
        if (!text) return std::nullopt;
        *optional_fields[i] = std::move(*text);
    }
    return remote;
}

}  // namespace

std::optional<Remote> parse_remote(std::string_view text) {
    auto parsed = parse_json_strict_unique_keys(text, {"version", "url", "notes", "sha256"});
    if (!parsed) return std::nullopt;
    const Json& value = *parsed;
    const Json* fields[4] = {};
    if (value.is_object()) {
        for (std::size_t i = 0; i < remote_keys.size(); ++i) {
            if (auto found = value.find(remote_keys[i]); found != value.end()) fields[i] = &*found;
        }
    } else if (value.is_array() && value.size() == remote_keys.size()) {
        for (std::size_t i = 0; i < remote_keys.size(); ++i) fields[i] = &value[i];
    } else {
        return std::nullopt;
    }
    return remote_from_fields(fields);
}

std::optional<std::string> parse_sha256_text(const std::optional<std::string>& text) {
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    std::string digest(trim_white_space(*text));
    if (digest.size() != 64) return std::nullopt;
    for (char& c : digest) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    return digest;
}

}  // namespace lark
