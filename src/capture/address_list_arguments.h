#pragma once
// The argument text of a look-up as the page writes it, {"ips":["…",…]}, read in place. A call of
// 500 addresses read as a JSON tree costs a node and, for IPv6, an allocation per address, more
// than the look-ups themselves; this reads the one shape the page sends and leaves every other
// text to the JSON reader, so that the answer to any text stays the reader's.
#include <optional>
#include <string_view>
#include <vector>

namespace lark {

// The texts of the list, as views into `arguments`, in order. None when the text is not exactly
// one object whose one member "ips" is an array of texts, each of printable ASCII without
// escapes (JSON white space may stand between the parts).
std::optional<std::vector<std::string_view>> read_address_list(std::string_view arguments);

}  // namespace lark
