#include "server/passwords.h"

#include <argon2.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "server/secrets.h"

namespace lark::server {

namespace {
// Argon2id with 19 MiB, two passes and one lane.
constexpr std::uint32_t time_cost = 2;
constexpr std::uint32_t memory_kib = 19 * 1024;
constexpr std::uint32_t lanes = 1;
constexpr std::size_t salt_bytes = 16;
constexpr std::size_t hash_bytes = 32;
}  // namespace

Result<std::string> hash_password(std::string_view password) {
    const std::string salt = random_bytes(salt_bytes);
    const std::size_t length = argon2_encodedlen(time_cost, memory_kib, lanes, salt_bytes, hash_bytes, Argon2_id);
    std::vector<char> encoded(length);
    const int result = argon2id_hash_encoded(time_cost, memory_kib, lanes, password.data(), password.size(),
                                             salt.data(), salt.size(), hash_bytes, encoded.data(), encoded.size());
    if (result != ARGON2_OK)
        return fail(std::string("The password could not be hashed: ") + argon2_error_message(result));
    return std::string(encoded.data());
}

bool password_matches(std::string_view password, const std::string& encoded_hash) {
    if (!encoded_hash.starts_with("$argon2id$")) return false;
    return argon2id_verify(encoded_hash.c_str(), password.data(), password.size()) == ARGON2_OK;
}

std::int64_t verification_ms() {
    static const std::int64_t measured = [] {
        const auto stand_in = hash_password("a password nobody has");
        const auto started = std::chrono::steady_clock::now();
        if (stand_in) (void)password_matches("another password", *stand_in);
        const auto took = std::chrono::steady_clock::now() - started;
        return std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
    }();
    return measured;
}

}  // namespace lark::server
