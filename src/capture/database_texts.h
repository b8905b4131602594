#pragma once
// Reading an address's record: the search for either kind of address, and texts taken out of
// a record with ill-formed UTF-8 repaired.
#include <initializer_list>
#include <optional>
#include <string>

#include "capture/mmdb_reader.h"
#include "capture/public_address.h"

namespace lark {

// IPv4 addresses are searched in the IPv4 part of the tree, IPv6 addresses from the root.
Result<MmdbMatch> look_up(const MmdbReader& database, const IpAddress& address);

// The text at the path below `from`; none when it is missing, not a text, or unreadable.
std::optional<std::string> text_member(const MmdbReader& database, const MmdbField& from,
                                       std::initializer_list<MmdbPathStep> path);

}  // namespace lark
