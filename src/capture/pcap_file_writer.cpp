#include <cmath>
#include <cstring>

#include "capture/pcap_file.h"

namespace lark {
namespace {

constexpr std::uint32_t pcap_magic_microseconds = 0xa1b2c3d4;
constexpr std::uint32_t written_snapshot_length = 65535;
constexpr std::uint32_t link_type_ethernet = 1;

std::uint8_t* put16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    return out + 2;
}

std::uint8_t* put32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return out + 4;
}

struct RecordTime {
    std::uint32_t seconds = 0;
    std::uint32_t microseconds = 0;
};

// A fraction that rounds up to a whole second stays in its second (999,999 µs).
RecordTime record_time(double time) {
    if (!(time >= 0)) return {};  // negative or not a number
    const double whole = std::floor(time);
    RecordTime result;
    result.seconds = whole >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(whole);
    const double micro = std::round((time - whole) * 1e6);
    if (micro > 0) result.microseconds = micro >= 999999.0 ? 999999u : static_cast<std::uint32_t>(micro);
    return result;
}

}  // namespace

std::vector<std::uint8_t> write_pcap_file(std::span<const PcapRecord> records) {
    std::size_t size = pcap_global_header_size;
    for (const PcapRecord& record : records) size += pcap_record_header_size + record.data.size();
    std::vector<std::uint8_t> file(size);

    std::uint8_t* out = file.data();
    out = put32(out, pcap_magic_microseconds);
    out = put16(out, 2);
    out = put16(out, 4);
    out = put32(out, 0);  // time-zone correction
    out = put32(out, 0);  // time-stamp accuracy
    out = put32(out, written_snapshot_length);
    out = put32(out, link_type_ethernet);
    for (const PcapRecord& record : records) {
        const RecordTime time = record_time(record.time);
        const auto captured = static_cast<std::uint32_t>(record.data.size());
        out = put32(out, time.seconds);
        out = put32(out, time.microseconds);
        out = put32(out, captured);
        out = put32(out, std::max(record.wire_length, captured));
        if (!record.data.empty()) std::memcpy(out, record.data.data(), record.data.size());
        out += record.data.size();
    }
    return file;
}

}  // namespace lark
