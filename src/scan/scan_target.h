#pragma once
// What a scan covers: the computer's own network from its address and the adapter's netmask,
// and the addresses of the requested target within it.
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "scan/ipv4.h"

namespace lark {

struct ScanPlan {
    Ipv4 network = 0;         // N
    int prefix = 24;          // p
    std::vector<Ipv4> hosts;  // the addresses to probe, ascending
};

// `local_address` is the text find_local_address gave (nothing when it failed);
// `adapter_prefix` the netmask length of the last capture device holding that address, nothing
// when no device matched or the list could not be read. The error is the page's text.
Result<ScanPlan> plan_scan(const std::optional<std::string>& local_address, std::optional<int> adapter_prefix,
                           std::string_view target);

// Every address from start to end inclusive, ascending, that is not in the excluded list.
std::vector<Ipv4> build_scan_hosts(Ipv4 start, Ipv4 end, const std::vector<Ipv4>& excluded);

}  // namespace lark
