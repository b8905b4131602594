#pragma once
// Which page origins may call the server from a browser: the window's page, any
// http://127.0.0.1:PORT page (the test bridge), the reset page's origin and the --allow-origin
// ones.
#include <string>
#include <string_view>
#include <vector>

#include "server/http_message.h"

namespace lark::server {

inline constexpr std::string_view window_page_origin = "larkspan://localhost";

struct CorsPolicy {
    std::vector<std::string> origins;  // exact origins beside the window's and the loopback ones
};

bool origin_allowed(const CorsPolicy& policy, std::string_view origin);

// "scheme://host[:port]" of an address; empty when it has none.
std::string origin_of(std::string_view address);

// Adds the headers that let the origin read the response.
void add_cors_headers(HttpResponse& response, std::string_view origin);

// The answer to a preflight request of an allowed origin.
HttpResponse preflight_reply(std::string_view origin);

}  // namespace lark::server
