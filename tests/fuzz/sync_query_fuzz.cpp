// The sync server's reading of a request query.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/percent_decode.h"
#include "server/query_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    (void)lark::server::parse_query(query);
    (void)lark::percent_decode(query);
    return 0;
}
