#pragma once
// Times as the server keeps them (milliseconds since 1970, UTC) and as it sends them.
#include <cstdint>
#include <string>

namespace lark::server {

std::int64_t now_ms();

// "YYYY-MM-DDTHH:MM:SS.sssZ".
std::string iso_time_text(std::int64_t ms);

// The mail standard's date form, in UTC: "Mon, 14 Dec 2026 04:23:54 +0000".
std::string mail_date_text(std::int64_t ms);

}  // namespace lark::server
