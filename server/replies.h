#pragma once
// The bodies the server answers with: JSON values, the tables' and authentication paths'
// {"message": ...} refusals, and the account function's {"error": ...} refusals.
#include <string>
#include <string_view>

#include "common/json.h"
#include "server/http_message.h"

namespace lark::server {

HttpResponse json_reply(int status, const Json& body);
// A body that is JSON text already.
HttpResponse json_text_reply(int status, std::string text);
HttpResponse message_reply(int status, std::string_view message);
HttpResponse function_error(int status, std::string_view error);
HttpResponse empty_reply(int status);
HttpResponse html_reply(int status, std::string_view title, std::string_view text);

// What every failure of the database looks like to a client; the cause goes to the log.
HttpResponse database_failure(std::string_view cause);
inline constexpr std::string_view database_failure_text =
    "The sync server could not complete the request. Try again later.";

}  // namespace lark::server
