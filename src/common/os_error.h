#pragma once
#include <string>

namespace lark {

// The system's error text: the message for an errno value followed by " (os error N)".
std::string os_error_text(int error_number);

// The same for the current errno.
std::string last_os_error_text();

}  // namespace lark
