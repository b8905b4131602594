#include "server/tls_check.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace lark::server {

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

std::unique_ptr<BIO, BioFree> memory_bio(const std::string& text) {
    return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

std::string date_text(const ASN1_TIME* time) {
    std::tm parts{};
    if (ASN1_TIME_to_tm(time, &parts) != 1) return "an unreadable date";
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

}  // namespace

Result<std::vector<std::string>> check_tls_files(const std::string& certificate_pem, const std::string& key_pem) {
    auto certificate_bio = memory_bio(certificate_pem);
    auto key_bio = memory_bio(key_pem);
    if (!certificate_bio || !key_bio) return fail("The TLS certificate and key could not be read.");
    const std::unique_ptr<X509, X509Free> certificate(
        PEM_read_bio_X509(certificate_bio.get(), nullptr, nullptr, nullptr));
    if (!certificate) return fail("The file of --tls-cert holds no PEM certificate.");
    const std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
    if (!key) return fail("The file of --tls-key holds no PEM private key (or one protected by a passphrase).");
    if (X509_check_private_key(certificate.get(), key.get()) != 1)
        return fail("The TLS certificate does not match its key: --tls-key must be the key of --tls-cert.");
    std::vector<std::string> warnings;
    const ASN1_TIME* not_after = X509_get0_notAfter(certificate.get());
    const ASN1_TIME* not_before = X509_get0_notBefore(certificate.get());
    if (X509_cmp_current_time(not_after) <= 0)
        warnings.push_back("warning: the TLS certificate expired on " + date_text(not_after) +
                           "; clients will refuse it until it is renewed.");
    else if (X509_cmp_current_time(not_before) >= 0)
        warnings.push_back("warning: the TLS certificate is valid only from " + date_text(not_before) +
                           "; clients will refuse it until then.");
    return warnings;
}

}  // namespace lark::server
