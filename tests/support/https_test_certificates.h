#pragma once
// A certificate authority minted when a test process first asks for it, and a server certificate
// it signed for localhost, 127.0.0.1 and ::1. Nothing is read from or written to disk.
#include <string>

namespace lark::testing {

struct HttpsTestCertificates {
    std::string authority_pem;   // the root to trust
    std::string server_pem;      // the server's certificate
    std::string server_key_pem;  // the server's private key
    std::string stranger_pem;    // a second, unrelated root that signed nothing the server uses
};

const HttpsTestCertificates& https_test_certificates();

}  // namespace lark::testing
