#pragma once
// Lower-casing with the full Unicode lower-case mapping (one character may become several, and
// the final sigma rule applies), independent of any locale.
#include <string>
#include <string_view>

namespace lark {

// The text lower-cased. Ill-formed UTF-8 is read as U+FFFD.
std::string unicode_lowercase(std::string_view text);

}  // namespace lark
