#pragma once
// Row texts kept sealed in the database: AES-256-GCM under the server's data key, stored as
// "sealed2:" and the base64 of nonce, ciphertext and tag. A copied database or its backup
// reveals none of them without the key file. Each seal is bound to its place (table, row key
// and owner) as the cipher's associated data, so that whoever can write the database cannot move
// one row's text to another row or another account: it would not open there.
//
// Older forms are still read: "sealed1:" (the same, bound to nothing) and, before sealing began,
// texts in clear. The server seals both bound at start (seal_stored_bodies), so after that a text
// in clear where a sealed one belongs is refused, and a "sealed1:" text can only have been written
// by an older server since; it is read as it is and sealed bound at its next write or start.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "server/database.h"

namespace lark::server {

inline constexpr std::size_t data_key_bytes = 32;

// Where a sealed text belongs: its table and the values that name its row and owner.
std::string seal_place(std::string_view table, std::initializer_list<std::string_view> row);

// The stored form of a text, bound to its place; the empty text stays empty.
std::string seal_text(std::string_view text, std::string_view key, std::string_view place);

// The text of a stored form found at `place`; fails for a text sealed for another place, and
// for a text in clear.
Result<std::string> open_sealed_text(std::string_view stored, std::string_view key, std::string_view place);

// Sealed in any form, bound or not.
bool is_sealed(std::string_view stored);

// The value the database keeps to tell which key seals it: an HMAC of a fixed text under the
// key, which tells nothing of the key itself.
std::string data_key_check(std::string_view key);

// What the database says of the key that seals it.
struct SealedState {
    std::optional<std::string> check;        // the recorded check value
    std::optional<std::string> sealed_text;  // one sealed text, when any is stored
    std::string sealed_place;                // and its place
};
Result<SealedState> read_sealed_state(DatabaseConnection& db);

// Records the key's check value unless one is recorded; fails when the recorded one is another
// key's. Called in the transaction that writes a sealed text, so the check and the first sealed
// text are committed together.
Status record_data_key(DatabaseConnection& db, std::string_view key);

// Seals, bound to their places, every text of the synced and shared tables (and the refresh
// successors) still kept in clear or sealed unbound, in batches.
Status seal_stored_bodies(DatabaseConnection& db, std::string_view key);

}  // namespace lark::server
