#include "update/update_requests.h"

namespace lark {
namespace {

HttpsRequest update_server_request(std::string url, std::chrono::milliseconds deadline, std::uint64_t body_limit) {
    HttpsRequest request;
    request.url = std::move(url);
    request.deadline = deadline;
    request.connect_timeout = update_connect_timeout;
    request.max_redirects = update_max_redirects;
    request.user_agent = std::string(update_user_agent);
    request.body_limit = static_cast<std::size_t>(body_limit);
    return request;
}

}  // namespace

HttpsRequest update_check_request(std::string url) {
    return update_server_request(std::move(url), update_check_deadline, UPDATE_BODY_LIMIT);
}

HttpsRequest installer_request(std::string url) {
    return update_server_request(std::move(url), installer_deadline, INSTALLER_SIZE_LIMIT);
}

}  // namespace lark
