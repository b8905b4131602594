#include "update/update_requests.h"

namespace lark {
namespace {

HttpsRequest update_server_request(std::string url, std::chrono::milliseconds deadline, std::uint64_t body_limit) {
    HttpsRequest request(std::move(url), deadline, static_cast<std::size_t>(body_limit));
    request.connect_timeout = update_connect_timeout;
    request.max_redirects = update_max_redirects;
    request.user_agent = std::string(update_user_agent);
    return request;
}

}  // namespace

HttpsRequest update_check_request(std::string url, std::chrono::milliseconds deadline) {
    return update_server_request(std::move(url), deadline, UPDATE_BODY_LIMIT);
}

HttpsRequest installer_request(std::string url, std::uint64_t size_limit) {
    return update_server_request(std::move(url), installer_deadline, size_limit);
}

}  // namespace lark
