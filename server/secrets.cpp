#include "server/secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <cstdlib>

#include "common/json.h"
#include "common/sha256.h"

namespace lark::server {

namespace {

constexpr char base64url_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string hmac_sha256(std::string_view key, std::string_view data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out.data(), &length);
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) |
                               (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                               static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(base64url_alphabet[(value >> 18) & 63]);
        out.push_back(base64url_alphabet[(value >> 12) & 63]);
        out.push_back(base64url_alphabet[(value >> 6) & 63]);
        out.push_back(base64url_alphabet[value & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        out.push_back(base64url_alphabet[(value >> 18) & 63]);
        out.push_back(base64url_alphabet[(value >> 12) & 63]);
    } else if (rest == 2) {
        const unsigned value =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out.push_back(base64url_alphabet[(value >> 18) & 63]);
        out.push_back(base64url_alphabet[(value >> 12) & 63]);
        out.push_back(base64url_alphabet[(value >> 6) & 63]);
    }
    return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= 'A' && c <= 'Z') digit = c - 'A';
        else if (c >= 'a' && c <= 'z') digit = c - 'a' + 26;
        else if (c >= '0' && c <= '9') digit = c - '0' + 52;
        else if (c == '-') digit = 62;
        else if (c == '_') digit = 63;
        else return std::nullopt;
        value = (value << 6) | static_cast<unsigned>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((value >> bits) & 0xff));
        }
    }
    // Left-over bits must be zero, so that every token has exactly one text form.
    if (bits > 0 && (value & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

std::string random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    // Without random bytes no secret can be made; the process cannot go on safely.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) std::abort();
    return bytes;
}

std::string random_token(std::size_t bytes) { return base64url_encode(random_bytes(bytes)); }

std::string random_uuid() {
    std::string bytes = random_bytes(16);
    bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0f) | 0x40);
    bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3f) | 0x80);
    const std::string hex = hex_digest(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

std::string token_hash(std::string_view token) { return sha256_hex(token); }

bool constant_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {
const std::string token_header = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
}

std::string sign_access_token(const AccessClaims& claims, std::string_view secret) {
    Json payload = Json::object();
    payload["sub"] = claims.user_id;
    payload["sid"] = claims.session_id;
    payload["role"] = "authenticated";
    payload["iat"] = claims.issued_at;
    payload["exp"] = claims.expires_at;
    const std::string signed_part = token_header + "." + base64url_encode(payload.dump());
    return signed_part + "." + base64url_encode(hmac_sha256(secret, signed_part));
}

std::optional<AccessClaims> read_access_token(std::string_view token, std::string_view secret) {
    if (token.size() > 4096) return std::nullopt;
    const auto first_dot = token.find('.');
    if (first_dot == std::string_view::npos) return std::nullopt;
    const auto second_dot = token.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos || token.find('.', second_dot + 1) != std::string_view::npos)
        return std::nullopt;
    // Only the one header this server writes is accepted: no other algorithm, no "none".
    if (token.substr(0, first_dot) != token_header) return std::nullopt;
    const std::string_view signed_part = token.substr(0, second_dot);
    const auto signature = base64url_decode(token.substr(second_dot + 1));
    if (!signature || !constant_time_equal(*signature, hmac_sha256(secret, signed_part))) return std::nullopt;
    const auto payload_text = base64url_decode(token.substr(first_dot + 1, second_dot - first_dot - 1));
    if (!payload_text) return std::nullopt;
    const auto payload = parse_json_strict(*payload_text);
    if (!payload || !payload->is_object()) return std::nullopt;
    const auto text_field = [&](const char* key) -> const std::string* {
        const auto found = payload->find(key);
        return found != payload->end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
    };
    const auto number_field = [&](const char* key) -> std::optional<std::int64_t> {
        const auto found = payload->find(key);
        if (found == payload->end() || !found->is_number_integer()) return std::nullopt;
        return found->get<std::int64_t>();
    };
    const auto* user = text_field("sub");
    const auto* session = text_field("sid");
    const auto issued = number_field("iat");
    const auto expires = number_field("exp");
    if (!user || !session || !issued || !expires) return std::nullopt;
    return AccessClaims{*user, *session, *issued, *expires};
}

}  // namespace lark::server
