#pragma once
// Row texts kept sealed in the database: AES-256-GCM under the server's data key, stored as
// "sealed1:" and the base64 of nonce, ciphertext and tag. A copied database or its backup
// reveals none of them without the key file.
#include <string>
#include <string_view>

#include "common/result.h"
#include "server/database.h"

namespace lark::server {

inline constexpr std::size_t data_key_bytes = 32;

// The stored form of a text; the empty text stays empty.
std::string seal_text(std::string_view text, std::string_view key);

// The text of a stored form; a text stored before sealing began comes back as it is.
Result<std::string> open_sealed_text(std::string_view stored, std::string_view key);

bool is_sealed(std::string_view stored);

// Seals every body of the synced and shared tables still kept in clear, in batches.
Status seal_stored_bodies(DatabaseConnection& db, std::string_view key);

}  // namespace lark::server
