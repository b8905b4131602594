#pragma once
// Passwords are kept only as Argon2id hashes in their encoded text form.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace lark::server {

Result<std::string> hash_password(std::string_view password);

// False for a wrong password and for a stored text that is not an Argon2id hash.
bool password_matches(std::string_view password, const std::string& encoded_hash);

// About how long one verification takes on this machine (measured once), for answers that must
// take as long as a verification without spending one: they are held back that long instead.
std::int64_t verification_ms();

}  // namespace lark::server
