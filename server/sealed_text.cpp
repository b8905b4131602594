#include "server/sealed_text.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>

#include <memory>
#include <vector>

#include "common/base64.h"
#include "common/sha256.h"
#include "server/secrets.h"

namespace lark::server {

namespace {

constexpr std::string_view unbound_prefix = "sealed1:";
constexpr std::string_view bound_prefix = "sealed2:";
constexpr std::size_t nonce_bytes = 12;
constexpr std::size_t tag_bytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Opens base64 of nonce, ciphertext and tag; with `place` as the associated data when given.
Result<std::string> open_sealed(std::string_view encoded, std::string_view key, std::optional<std::string_view> place) {
    const auto decoded = base64_decode_canonical(encoded);
    if (!decoded || decoded->size() < nonce_bytes + tag_bytes) return fail("A sealed text is damaged.");
    const unsigned char* nonce = decoded->data();
    const unsigned char* cipher_text = nonce + nonce_bytes;
    const std::size_t length = decoded->size() - nonce_bytes - tag_bytes;
    std::vector<unsigned char> tag(cipher_text + length, cipher_text + length + tag_bytes);
    std::string out(length, '\0');
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int written = 0, final_written = 0, place_written = 0;
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes_of(key), nonce) != 1 ||
        (place && EVP_DecryptUpdate(context.get(), nullptr, &place_written, bytes_of(*place),
                                    static_cast<int>(place->size())) != 1) ||
        EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &written, cipher_text,
                          static_cast<int>(length)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_bytes), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &final_written) != 1)
        return fail(place ? "A sealed text does not open with this server's data key at its place in the database."
                          : "A sealed text does not open with this server's data key.");
    return out;
}

}  // namespace

bool is_sealed(std::string_view stored) {
    return stored.starts_with(bound_prefix) || stored.starts_with(unbound_prefix);
}

std::string seal_place(std::string_view table, std::initializer_list<std::string_view> row) {
    // Each value with its length, so that no two rows give the same place.
    std::string place(table);
    for (const std::string_view value : row) {
        place += '\n';
        place += std::to_string(value.size());
        place += ':';
        place += value;
    }
    return place;
}

std::string seal_text(std::string_view text, std::string_view key, std::string_view place) {
    if (text.empty()) return {};
    const std::string nonce = random_bytes(nonce_bytes);
    std::string out = nonce;
    out.resize(nonce_bytes + text.size() + tag_bytes);
    auto* cipher_text = reinterpret_cast<unsigned char*>(out.data()) + nonce_bytes;
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int written = 0, final_written = 0, place_written = 0;
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes_of(key), bytes_of(nonce)) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &place_written, bytes_of(place), static_cast<int>(place.size())) !=
            1 ||
        EVP_EncryptUpdate(context.get(), cipher_text, &written, bytes_of(text), static_cast<int>(text.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), cipher_text + written, &final_written) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_bytes),
                            cipher_text + text.size()) != 1)
        std::abort();  // only a broken crypto library gets here; a clear text must never be stored instead
    return std::string(bound_prefix) + base64_encode(out);
}

Result<std::string> open_sealed_text(std::string_view stored, std::string_view key, std::string_view place) {
    if (stored.starts_with(bound_prefix)) return open_sealed(stored.substr(bound_prefix.size()), key, place);
    if (stored.starts_with(unbound_prefix)) return open_sealed(stored.substr(unbound_prefix.size()), key, {});
    if (stored.empty()) return std::string();
    return fail("A text that belongs sealed is stored in clear in the database; it is not served.");
}

std::string data_key_check(std::string_view key) {
    constexpr std::string_view label = "larkspan data key check 1";
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes_of(label), label.size(), out.data(), &length);
    return "check1:" + hex_digest(std::span<const unsigned char>(out.data(), length));
}

namespace {

// Where each table keeps sealed texts: the columns that name a row and its owner, which bind its
// seal (in that order), and the sealed column.
struct SealedTable {
    std::string_view table;
    std::vector<std::string_view> keys;
    std::string_view text;

    std::string key_list() const {
        std::string out;
        for (const auto key : keys) out += (out.empty() ? "" : ", ") + std::string(key);
        return out;
    }
    // The place of a row read as its key columns and then its text.
    std::string place_of(const SqlRow& row) const {
        const auto value = [&](std::size_t i) { return std::string_view(row[i] ? *row[i] : std::string_view()); };
        if (keys.size() == 1) return seal_place(table, {value(0)});
        return seal_place(table, {value(0), value(1), value(2)});
    }
};

const std::vector<SealedTable>& sealed_tables() {
    static const std::vector<SealedTable> tables = {
        {"sync_items", {"user_id", "kind", "name"}, "body"},
        {"shared_items", {"owner_id", "kind", "name"}, "body"},
        {"refresh_successors", {"token_hash"}, "successor"},
    };
    return tables;
}

}  // namespace

Result<SealedState> read_sealed_state(DatabaseConnection& db) {
    SealedState state;
    LARK_TRY(auto check, db.run("SELECT check_value FROM data_key_check WHERE id = 1", {}));
    if (!check.rows.empty()) state.check = check.rows[0][0];
    for (const auto& table : sealed_tables()) {
        const std::string sql = "SELECT " + table.key_list() + ", " + std::string(table.text) + " FROM " +
                                std::string(table.table) + " WHERE " + std::string(table.text) +
                                " LIKE 'sealed%' LIMIT 1";
        LARK_TRY(auto found, db.run(sql, {}));
        if (!found.rows.empty() && found.rows[0].back()) {
            state.sealed_text = found.rows[0].back();
            state.sealed_place = table.place_of(found.rows[0]);
            break;
        }
    }
    return state;
}

Status record_data_key(DatabaseConnection& db, std::string_view key) {
    const std::string check = data_key_check(key);
    const auto same = [&](const SqlResult& stored) { return !stored.rows.empty() && stored.rows[0][0] == check; };
    LARK_TRY(auto stored, db.run("SELECT check_value FROM data_key_check WHERE id = 1", {}));
    if (stored.rows.empty()) {
        // Two first writers at once: one inserts, the other reads the winner's value.
        LARK_TRY(auto inserted, db.run("INSERT INTO data_key_check (id, check_value) VALUES (1, ?)"
                                       " ON CONFLICT (id) DO NOTHING",
                                       {check}));
        if (inserted.changed == 1) return {};
        LARK_TRY(stored, db.run("SELECT check_value FROM data_key_check WHERE id = 1", {}));
    }
    if (!same(stored))
        return fail("This database is sealed with another data key than this server's; the text was not stored.");
    return {};
}

Status seal_stored_bodies(DatabaseConnection& db, std::string_view key) {
    for (const auto& table : sealed_tables()) {
        const std::string name(table.table), keys = table.key_list(), text(table.text);
        const std::string select = "SELECT " + keys + ", " + text + " FROM " + name + " WHERE " + text + " <> '' AND " +
                                   text + " NOT LIKE 'sealed2:%' ORDER BY " + keys + " LIMIT 200 OFFSET ?";
        std::string update = "UPDATE " + name + " SET " + text + " = ? WHERE ";
        for (const auto column : table.keys) update += std::string(column) + " = ? AND ";
        update += text + " = ?";
        const std::size_t key_count = table.keys.size();
        // A text that does not open (damaged) is left as it is, and passed over: the rows come in
        // the order of their keys, so those passed over are the first ones each time.
        std::int64_t passed_over = 0;
        for (;;) {
            LARK_TRY(auto batch, in_transaction(db, [&]() -> Result<std::size_t> {
                         LARK_TRY(auto rows, db.run(select, {passed_over}));
                         for (const auto& row : rows.rows) {
                             const std::string stored = row[key_count].value_or("");
                             const std::string place = table.place_of(row);
                             // Clear (from before sealing began) or sealed unbound.
                             auto opened =
                                 is_sealed(stored) ? open_sealed_text(stored, key, place) : Result<std::string>(stored);
                             if (!opened) {
                                 ++passed_over;
                                 continue;
                             }
                             std::vector<SqlValue> values;
                             values.emplace_back(seal_text(*opened, key, place));
                             for (std::size_t i = 0; i < key_count; ++i) values.emplace_back(row[i].value_or(""));
                             values.emplace_back(stored);
                             LARK_TRY(auto sealed, db.run(update, values));
                         }
                         if (!rows.rows.empty()) LARK_CHECK(record_data_key(db, key));
                         return rows.rows.size();
                     }));
            if (batch == 0) break;
        }
    }
    return {};
}

}  // namespace lark::server
