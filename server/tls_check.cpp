#include "server/tls_check.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <ctime>
#include <string_view>

namespace lark::server {

namespace {

// The certificate and key are read here by GnuTLS, the library that serves them, so that what
// passes this check is what the server can listen with; and nothing here ever asks for a
// passphrase (neither library is given a way to).
constexpr const char* passphrase_text =
    "The key of --tls-key is protected by a passphrase, which the server cannot ask for. Give it the key without "
    "a passphrase (for example the output of `openssl pkey -in KEY -out PLAIN-KEY`), readable by the server "
    "alone.";

// Both PEM forms of a key under a passphrase: PKCS #8 ("ENCRYPTED PRIVATE KEY") and the older
// form with a "Proc-Type: 4,ENCRYPTED" line in its head.
bool protected_by_passphrase(std::string_view pem) {
    return pem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos ||
           pem.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos;
}

gnutls_datum_t datum_of(const std::string& text) {
    return gnutls_datum_t{reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                          static_cast<unsigned int>(text.size())};
}

std::string date_text(std::time_t time) {
    std::tm parts{};
    if (time == static_cast<std::time_t>(-1) || !::gmtime_r(&time, &parts)) return "an unreadable date";
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

struct Certificate {
    gnutls_x509_crt_t value = nullptr;
    Certificate() { gnutls_x509_crt_init(&value); }
    ~Certificate() { gnutls_x509_crt_deinit(value); }
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;
};

struct Credentials {
    gnutls_certificate_credentials_t value = nullptr;
    Credentials() { gnutls_certificate_allocate_credentials(&value); }
    ~Credentials() { gnutls_certificate_free_credentials(value); }
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;
};

}  // namespace

Result<std::vector<std::string>> check_tls_files(const std::string& certificate_pem, const std::string& key_pem) {
    if (protected_by_passphrase(key_pem)) return fail(passphrase_text);
    Certificate certificate;
    const gnutls_datum_t certificate_data = datum_of(certificate_pem);
    if (!certificate.value || gnutls_x509_crt_import(certificate.value, &certificate_data, GNUTLS_X509_FMT_PEM) < 0)
        return fail("The file of --tls-cert holds no PEM certificate.");
    // The pair as the server will load it: the chain, the key (without a passphrase), and
    // whether the key is the first certificate's.
    Credentials credentials;
    const gnutls_datum_t key_data = datum_of(key_pem);
    const int loaded = credentials.value
                           ? gnutls_certificate_set_x509_key_mem2(credentials.value, &certificate_data, &key_data,
                                                                  GNUTLS_X509_FMT_PEM, nullptr, GNUTLS_PKCS_PLAIN)
                           : GNUTLS_E_MEMORY_ERROR;
    if (loaded == GNUTLS_E_CERTIFICATE_KEY_MISMATCH)
        return fail("The TLS certificate does not match its key: --tls-key must be the key of --tls-cert.");
    if (loaded == GNUTLS_E_DECRYPTION_FAILED) return fail(passphrase_text);
    if (loaded < 0)
        return fail(std::string("The file of --tls-key holds no PEM private key the server can use (") +
                    gnutls_strerror(loaded) + ").");
    std::vector<std::string> warnings;
    const std::time_t now = std::time(nullptr);
    const std::time_t not_after = gnutls_x509_crt_get_expiration_time(certificate.value);
    const std::time_t not_before = gnutls_x509_crt_get_activation_time(certificate.value);
    if (not_after <= now)
        warnings.push_back("warning: the TLS certificate expired on " + date_text(not_after) +
                           "; clients will refuse it until it is renewed.");
    else if (not_before > now)
        warnings.push_back("warning: the TLS certificate is valid only from " + date_text(not_before) +
                           "; clients will refuse it until then.");
    return warnings;
}

}  // namespace lark::server
