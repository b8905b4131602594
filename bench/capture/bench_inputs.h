#pragma once
// The capture benchmark's inputs, generated on each run (no file is kept):
//  - a mixed file: IPv4 and IPv6 (about 30 % IPv6), some 7,000 hosts behind 60 local ones,
//    40,000 flows (TCP, UDP and a little ICMP; popular flows carry most packets), and the size
//    spread of real traffic (acknowledgements, small requests, full-size segments);
//  - a file of mostly distinct addresses: nearly every packet between two addresses not seen
//    before, small UDP and TCP packets.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace lark::bench {

struct GeneratedFile {
    std::size_t packets = 0;
    std::size_t ip_packets = 0;  // the rows a reader gives (the rest is ARP)
    std::size_t bytes = 0;
};

// Writes `packets` records of the mixed traffic, or fewer when the file would pass `max_bytes`.
GeneratedFile write_mixed_file(const std::filesystem::path& path, std::size_t packets,
                               std::size_t max_bytes = SIZE_MAX);

// Writes `packets` records between mostly distinct addresses.
GeneratedFile write_distinct_file(const std::filesystem::path& path, std::size_t packets);

}  // namespace lark::bench
