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

constexpr std::string_view sealed_prefix = "sealed1:";
constexpr std::size_t nonce_bytes = 12;
constexpr std::size_t tag_bytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

bool is_sealed(std::string_view stored) { return stored.starts_with(sealed_prefix); }

std::string seal_text(std::string_view text, std::string_view key) {
    if (text.empty()) return {};
    const std::string nonce = random_bytes(nonce_bytes);
    std::string out = nonce;
    out.resize(nonce_bytes + text.size() + tag_bytes);
    auto* cipher_text = reinterpret_cast<unsigned char*>(out.data()) + nonce_bytes;
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int written = 0, final_written = 0;
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes_of(key), bytes_of(nonce)) != 1 ||
        EVP_EncryptUpdate(context.get(), cipher_text, &written, bytes_of(text), static_cast<int>(text.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), cipher_text + written, &final_written) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_bytes),
                            cipher_text + text.size()) != 1)
        std::abort();  // only a broken crypto library gets here; a clear text must never be stored instead
    return std::string(sealed_prefix) + base64_encode(out);
}

Result<std::string> open_sealed_text(std::string_view stored, std::string_view key) {
    if (!is_sealed(stored)) return std::string(stored);
    const auto decoded = base64_decode_canonical(stored.substr(sealed_prefix.size()));
    if (!decoded || decoded->size() < nonce_bytes + tag_bytes) return fail("A sealed text is damaged.");
    const unsigned char* nonce = decoded->data();
    const unsigned char* cipher_text = nonce + nonce_bytes;
    const std::size_t length = decoded->size() - nonce_bytes - tag_bytes;
    std::vector<unsigned char> tag(cipher_text + length, cipher_text + length + tag_bytes);
    std::string out(length, '\0');
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int written = 0, final_written = 0;
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes_of(key), nonce) != 1 ||
        EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &written, cipher_text,
                          static_cast<int>(length)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_bytes), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &final_written) != 1)
        return fail("A sealed text does not open with this server's data key.");
    return out;
}

std::string data_key_check(std::string_view key) {
    constexpr std::string_view label = "larkspan data key check 1";
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes_of(label), label.size(), out.data(), &length);
    return "check1:" + hex_digest(std::span<const unsigned char>(out.data(), length));
}

Result<SealedState> read_sealed_state(DatabaseConnection& db) {
    SealedState state;
    LARK_TRY(auto check, db.run("SELECT check_value FROM data_key_check WHERE id = 1", {}));
    if (!check.rows.empty()) state.check = check.rows[0][0];
    constexpr const char* samples[] = {
        "SELECT body FROM sync_items WHERE body LIKE 'sealed1:%' LIMIT 1",
        "SELECT body FROM shared_items WHERE body LIKE 'sealed1:%' LIMIT 1",
        "SELECT successor FROM refresh_successors WHERE successor LIKE 'sealed1:%' LIMIT 1",
    };
    for (const char* sql : samples) {
        LARK_TRY(auto found, db.run(sql, {}));
        if (!found.rows.empty() && found.rows[0][0]) {
            state.sealed_text = found.rows[0][0];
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
    struct Table {
        const char* select;
        const char* update;
        int key_columns;
    };
    // Rows are found by their keys; the body is the last column read.
    constexpr Table tables[] = {
        {"SELECT user_id, kind, name, body FROM sync_items WHERE body <> '' AND body NOT LIKE 'sealed1:%' LIMIT 200",
         "UPDATE sync_items SET body = ? WHERE user_id = ? AND kind = ? AND name = ? AND body = ?", 3},
        {"SELECT id, body FROM shared_items WHERE body <> '' AND body NOT LIKE 'sealed1:%' LIMIT 200",
         "UPDATE shared_items SET body = ? WHERE id = ? AND body = ?", 1},
    };
    for (const auto& table : tables) {
        for (;;) {
            LARK_TRY(auto batch, in_transaction(db, [&]() -> Result<std::size_t> {
                         LARK_TRY(auto rows, db.run(table.select, {}));
                         for (const auto& row : rows.rows) {
                             std::vector<SqlValue> values;
                             const std::string clear = row[static_cast<std::size_t>(table.key_columns)].value_or("");
                             values.emplace_back(seal_text(clear, key));
                             for (int i = 0; i < table.key_columns; ++i)
                                 values.emplace_back(row[static_cast<std::size_t>(i)].value_or(""));
                             values.emplace_back(clear);
                             LARK_TRY(auto sealed, db.run(table.update, values));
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
