// The sync server's reading of an HTTP request head.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/http_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view head(reinterpret_cast<const char*>(data), size);
    if (auto parsed = lark::server::parse_request_head(head)) {
        (void)parsed->request.header("content-length");
        (void)lark::server::serialise_response(lark::server::HttpResponse{}, parsed->request.keep_alive);
    }
    return 0;
}
