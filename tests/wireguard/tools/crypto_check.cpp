// The tunnel's check of OpenSSL's primitives in a process of its own, so that a test can give it an
// OpenSSL configuration (OPENSSL_CONF) before the library reads one. Ends with 0 when every
// primitive is there; otherwise prints the check's text and ends with 1.
#include <cstdio>

#include "wireguard/crypto.h"

int main() {
    const lark::Status available = lark::wireguard::check_crypto_available();
    if (available) return 0;
    std::fputs(available.error().c_str(), stdout);
    return 1;
}
