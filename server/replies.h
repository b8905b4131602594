#pragma once
// The bodies the server answers with: JSON values, the tables' and authentication paths'
// {"message": ...} refusals, and the account function's {"error": ...} refusals.
#include <cstddef>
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

// The most rows one write may hold, and the refusals of writes past it or past the storage.
inline constexpr std::size_t max_rows_per_write = 10'000;
inline constexpr std::string_view too_many_rows_text = "Send at most 10000 rows at once.";
inline constexpr std::string_view storage_full_text =
    "This account has reached its storage limit. Delete some rows, then try again.";

}  // namespace lark::server
