#pragma once
// Row texts kept sealed in the database: AES-256-GCM under the server's data key, stored as
// "sealed1:" and the base64 of nonce, ciphertext and tag. A copied database or its backup
// reveals none of them without the key file.
#include <optional>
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

// The value the database keeps to tell which key seals it: an HMAC of a fixed text under the
// key, which tells nothing of the key itself.
std::string data_key_check(std::string_view key);

// What the database says of the key that seals it.
struct SealedState {
    std::optional<std::string> check;        // the recorded check value
    std::optional<std::string> sealed_text;  // one sealed text, when any is stored
};
Result<SealedState> read_sealed_state(DatabaseConnection& db);

// Records the key's check value unless one is recorded; fails when the recorded one is another
// key's. Called in the transaction that writes a sealed text, so the check and the first sealed
// text are committed together.
Status record_data_key(DatabaseConnection& db, std::string_view key);

// Seals every body of the synced and shared tables still kept in clear, in batches.
Status seal_stored_bodies(DatabaseConnection& db, std::string_view key);

}  // namespace lark::server
