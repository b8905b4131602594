#pragma once
// Reading the listing of Windows' `arp -a` into ARP records: "Interface: <address> --- ..."
// headers, each followed by rows of address, hardware address and type.
#include <string_view>
#include <vector>

#include "platform/linux/arp_program.h"

namespace lark {

// One record per line of at least three words under a header (its first word after "Interface:"
// is the record's interface address; empty when no word follows). Lines before the first header
// are not records. The output is decoded as UTF-8, ill-formed sequences becoming U+FFFD.
std::vector<ArpRecord> parse_arp_listing(std::string_view output);

}  // namespace lark
