#include "support/https_test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace lark::testing {
namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key new_key() {
    Key key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key generation");
    return key;
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, value);
    require(X509_add_ext(certificate, extension, -1) == 1, "add extension");
    X509_EXTENSION_free(extension);
}

struct Signer {
    X509* certificate;  // null: self-signed
    EVP_PKEY* key;
};

Certificate new_certificate(EVP_PKEY* subject_key, const char* common_name, long serial, const Signer& signer,
                            bool authority) {
    Certificate certificate(X509_new());
    require(certificate != nullptr, "allocation");
    X509* cert = certificate.get();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
    X509_set_pubkey(cert, subject_key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Larkspan tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                               0);
    X509* issuer = signer.certificate ? signer.certificate : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuer));
    if (authority) {
        add_extension(cert, issuer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_extension(cert, issuer, NID_subject_key_identifier, "hash");
    } else {
        add_extension(cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert, issuer, NID_key_usage, "critical,digitalSignature");
        add_extension(cert, issuer, NID_ext_key_usage, "serverAuth");
        add_extension(cert, issuer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
        add_extension(cert, issuer, NID_authority_key_identifier, "keyid");
    }
    require(X509_sign(cert, signer.key, EVP_sha256()) > 0, "signing");
    return certificate;
}

template <class Write>
std::string to_pem(Write write) {
    BIO* bio = BIO_new(BIO_s_mem());
    require(bio != nullptr && write(bio) == 1, "PEM output");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return text;
}

std::string certificate_pem(X509* certificate) {
    return to_pem([certificate](BIO* bio) { return PEM_write_bio_X509(bio, certificate); });
}

HttpsTestCertificates mint() {
    Key authority_key = new_key();
    Certificate authority =
        new_certificate(authority_key.get(), "Larkspan test authority", 1, {nullptr, authority_key.get()}, true);
    Key server_key = new_key();
    Certificate server =
        new_certificate(server_key.get(), "localhost", 2, {authority.get(), authority_key.get()}, false);
    Key stranger_key = new_key();
    Certificate stranger =
        new_certificate(stranger_key.get(), "Larkspan stranger authority", 3, {nullptr, stranger_key.get()}, true);
    HttpsTestCertificates result;
    result.authority_pem = certificate_pem(authority.get());
    result.server_pem = certificate_pem(server.get());
    result.server_key_pem = to_pem([&server_key](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    result.stranger_pem = certificate_pem(stranger.get());
    return result;
}

}  // namespace

const HttpsTestCertificates& https_test_certificates() {
    static const HttpsTestCertificates* certificates = new HttpsTestCertificates(mint());
    return *certificates;
}

}  // namespace lark::testing
