// The sync server's reading of a bearer token.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/secrets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view token(reinterpret_cast<const char*>(data), size);
    (void)lark::server::read_access_token(token, "fuzz secret");
    (void)lark::server::base64url_decode(token);
    return 0;
}
