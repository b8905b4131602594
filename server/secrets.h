#pragma once
// Random secrets, their stored form, and the signed access tokens.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lark::server {

// n random bytes from the system's generator.
std::string random_bytes(std::size_t count);

// n random bytes from the system's generator, as base64url text without padding.
std::string random_token(std::size_t bytes = 32);

// A random identifier in the 8-4-4-4-12 hexadecimal form.
std::string random_uuid();

// What the database keeps of a token: the lower-case hex SHA-256 of its text.
std::string token_hash(std::string_view token);

std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

// Equal texts, compared in time that does not depend on where they differ.
bool constant_time_equal(std::string_view a, std::string_view b);

struct AccessClaims {
    std::string user_id;
    std::string session_id;
    std::int64_t issued_at = 0;   // seconds since 1970
    std::int64_t expires_at = 0;  // seconds since 1970
};

// A JSON web token signed with HMAC-SHA256 under the server's secret.
std::string sign_access_token(const AccessClaims& claims, std::string_view secret);

// The claims of a token whose signature is right; expiry is the caller's to check. Nothing for
// a token that is malformed, of another algorithm, or signed with another key.
std::optional<AccessClaims> read_access_token(std::string_view token, std::string_view secret);

}  // namespace lark::server
