#include "server/cors.h"

#include <algorithm>

namespace lark::server {

namespace {
bool is_loopback_page_origin(std::string_view origin) {
    constexpr std::string_view prefix = "http://127.0.0.1:";
    if (!origin.starts_with(prefix)) return false;
    const std::string_view port = origin.substr(prefix.size());
    if (port.empty() || port.size() > 5 || port.front() == '0') return false;
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    return std::stoul(std::string(port)) <= 65535;
}
}  // namespace

bool origin_allowed(const CorsPolicy& policy, std::string_view origin) {
    if (origin == window_page_origin || is_loopback_page_origin(origin)) return true;
    return std::find(policy.origins.begin(), policy.origins.end(), origin) != policy.origins.end();
}

std::string origin_of(std::string_view address) {
    const auto scheme_end = address.find("://");
    if (scheme_end == std::string_view::npos) return {};
    const auto path_start = address.find_first_of("/?#", scheme_end + 3);
    return std::string(address.substr(0, path_start));
}

void add_cors_headers(HttpResponse& response, std::string_view origin) {
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
    response.headers.emplace_back("Vary", "Origin");
}

HttpResponse preflight_reply(std::string_view origin) {
    HttpResponse response;
    response.status = 204;
    add_cors_headers(response, origin);
    response.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PATCH, DELETE, OPTIONS");
    response.headers.emplace_back("Access-Control-Allow-Headers",
                                  "apikey, authorization, content-type, prefer, x-user-token");
    response.headers.emplace_back("Access-Control-Max-Age", "600");
    return response;
}

}  // namespace lark::server
