#pragma once
// What the server's certificate and key say, read before it listens with them: a pair that does
// not belong together is an error with its cause, a certificate out of its dates a warning.
#include <string>
#include <vector>

#include "common/result.h"

namespace lark::server {

// Given the PEM texts of the certificate chain (the server's own first) and of its private key:
// the warnings to print at start, or why the pair cannot be served.
Result<std::vector<std::string>> check_tls_files(const std::string& certificate_pem, const std::string& key_pem);

}  // namespace lark::server
