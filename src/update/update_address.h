#pragma once
// Which update server to ask, and whether an installer address belongs to that server.
#include <optional>
#include <string>
#include <string_view>

namespace lark {

// The value of LARK_UPDATE_URL (null when unset), trimmed, when it is UTF-8 and begins with
// "https://" in any letter case; otherwise the built-in address.
std::string choose_update_address(const std::optional<std::string>& environment_value,
                                  std::string_view built_in_address);

// The host of an https address in lower case: the scheme written exactly "https://" or
// "HTTPS://", no user part, the port dropped. Empty when there is none.
std::optional<std::string> update_url_host(std::string_view url);

// True when both addresses have a host, the hosts are equal and so are their ports (443 when none
// is written): an installer is trusted only from the very server that published the record.
bool same_update_host(std::string_view a, std::string_view b);

}  // namespace lark
