#pragma once
// Passwords are kept only as Argon2id hashes in their encoded text form.
#include <string>
#include <string_view>

#include "common/result.h"

namespace lark::server {

Result<std::string> hash_password(std::string_view password);

// False for a wrong password and for a stored text that is not an Argon2id hash.
bool password_matches(std::string_view password, const std::string& encoded_hash);

// Spends the time of one verification, so that an unknown username takes as long as a wrong
// password.
void spend_password_time(std::string_view password);

}  // namespace lark::server
