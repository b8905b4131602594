#include "common/sha256.h"

#include <openssl/evp.h>

#include <unistd.h>

#include <cerrno>
#include <new>
#include <vector>

#include "common/system_calls.h"

namespace lark {

struct Sha256::Context {
    EVP_MD_CTX* md = nullptr;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    context_->md = EVP_MD_CTX_new();
    // Both OpenSSL providers that a working configuration loads, the default one and the FIPS one,
    // hold SHA-256: failing here means OpenSSL could not allocate the context, reported as `new`
    // reports it.
    if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_->md); }

void Sha256::update(std::span<const std::byte> bytes) {
    if (!bytes.empty()) EVP_DigestUpdate(context_->md, bytes.data(), bytes.size());
}

void Sha256::update(std::string_view bytes) { update(std::as_bytes(std::span(bytes.data(), bytes.size()))); }

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->md, digest.data(), &length);
    return digest;
}

Sha256Digest sha256(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

std::string hex_digest(std::span<const unsigned char> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

std::string sha256_hex(std::string_view bytes) { return hex_digest(sha256(bytes)); }

Result<std::string> sha256_hex_of_file(int fd) {
    Sha256 hash;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got == 0) return hex_digest(hash.finish());
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(last_system_error());
        }
        hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
}

}  // namespace lark
