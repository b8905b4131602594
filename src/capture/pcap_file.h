#pragma once
// Classic pcap capture files: a 24-byte global header, then records of a 16-byte header and the
// captured bytes. Written little-endian with microseconds and the Ethernet link type; read in
// either byte order with microsecond or nanosecond fractions.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "common/result.h"

namespace lark {

struct PcapRecord {
    std::vector<std::uint8_t> data;  // the captured bytes
    double time = 0;                 // seconds since 1970-01-01 UTC
    std::uint32_t wire_length = 0;
};

inline constexpr std::size_t pcap_global_header_size = 24;
inline constexpr std::size_t pcap_record_header_size = 16;
inline constexpr std::uint32_t max_pcap_record_bytes = 262'144;
inline constexpr std::size_t max_pcap_records_read = 5'000;

// The whole file, built in one buffer sized in advance.
std::vector<std::uint8_t> write_pcap_file(std::span<const PcapRecord> records);

struct PcapFileContents {
    std::vector<PcapRecord> records;  // the first max_pcap_records_read complete records
    std::size_t total_records = 0;    // every complete record, read or only counted
};

// One record as it lies in the file.
struct PcapRecordView {
    std::span<const std::uint8_t> data;
    double time = 0;
    std::uint32_t wire_length = 0;
};

// Hands the first max_pcap_records_read complete records to `each`, in order, without copying
// them, and counts every complete record; the checks and texts of read_pcap_file.
Result<std::size_t> read_pcap_records(std::span<const std::uint8_t> file,
                                      const std::function<void(const PcapRecordView&)>& each);

// Reads the records up to the first damaged or cut-off one. Fails with the user's text for a
// pcapng file, another file type, another link type, or a file without a complete record.
Result<PcapFileContents> read_pcap_file(std::span<const std::uint8_t> file);

}  // namespace lark
