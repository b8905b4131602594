#pragma once
// Reading the head of an HTTP/1.1 request: request line and header fields.
#include <cstddef>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "server/http_message.h"

namespace lark::server {

inline constexpr std::size_t max_request_head_bytes = 16 * 1024;
inline constexpr std::size_t max_header_fields = 100;

struct RequestHead {
    HttpRequest request;  // everything but the body
    std::size_t content_length = 0;
};

// The head without its closing blank line. Refuses a malformed request line or field, a
// version other than HTTP/1.0 or 1.1, a transfer encoding (bodies come with a length only),
// and two different lengths.
Result<RequestHead> parse_request_head(std::string_view head);

}  // namespace lark::server
