#pragma once
// How tunnel texts (and the runner's log) are cut into lines, and the small text rules that the
// reader and the edit merge share.
#include <string_view>
#include <vector>

namespace lark {

// Splits at each line feed; a carriage return just before a line feed is dropped; a final line
// feed yields no extra line. A lone carriage return is not a line end.
std::vector<std::string_view> split_tunnel_lines(std::string_view text);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace lark
