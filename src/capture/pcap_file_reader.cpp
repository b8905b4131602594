#include <array>
#include <optional>

#include "capture/pcap_file.h"

namespace lark {
namespace {

constexpr const char* pcapng_text =
    "That is a pcapng file. This app opens classic .pcap files. In Wireshark, use File > Save As and choose "
    "\"Wireshark/tcpdump - pcap\".";
constexpr const char* not_pcap_text = "That file is not a .pcap capture file.";
constexpr const char* link_type_text = "Only Ethernet captures can be opened. This file uses a different link type.";
constexpr const char* no_packets_text = "That capture file holds no packets.";

struct FileLayout {
    bool big_endian = false;
    double fraction_unit = 1e6;  // fractions per second
};

std::optional<FileLayout> layout_of(std::span<const std::uint8_t> magic) {
    const std::array<std::uint8_t, 4> bytes{magic[0], magic[1], magic[2], magic[3]};
    if (bytes == std::array<std::uint8_t, 4>{0xd4, 0xc3, 0xb2, 0xa1}) return FileLayout{false, 1e6};
    if (bytes == std::array<std::uint8_t, 4>{0x4d, 0x3c, 0xb2, 0xa1}) return FileLayout{false, 1e9};
    if (bytes == std::array<std::uint8_t, 4>{0xa1, 0xb2, 0xc3, 0xd4}) return FileLayout{true, 1e6};
    if (bytes == std::array<std::uint8_t, 4>{0xa1, 0xb2, 0x3c, 0x4d}) return FileLayout{true, 1e9};
    return std::nullopt;
}

std::uint32_t read32(std::span<const std::uint8_t> bytes, std::size_t at, bool big_endian) {
    const std::uint32_t b0 = bytes[at], b1 = bytes[at + 1], b2 = bytes[at + 2], b3 = bytes[at + 3];
    return big_endian ? (b0 << 24) | (b1 << 16) | (b2 << 8) | b3 : (b3 << 24) | (b2 << 16) | (b1 << 8) | b0;
}

}  // namespace

Result<std::size_t> read_pcap_records(std::span<const std::uint8_t> file,
                                      const std::function<void(const PcapRecordView&)>& each) {
    if (file.size() < pcap_global_header_size) return fail(not_pcap_text);
    if (file[0] == 0x0a && file[1] == 0x0d && file[2] == 0x0d && file[3] == 0x0a) return fail(pcapng_text);
    const std::optional<FileLayout> layout = layout_of(file.first(4));
    if (!layout) return fail(not_pcap_text);
    if ((read32(file, 20, layout->big_endian) & 0x0FFFFFFF) != 1) return fail(link_type_text);

    std::size_t total_records = 0;
    std::size_t offset = pcap_global_header_size;
    while (file.size() - offset >= pcap_record_header_size) {
        const std::uint32_t captured = read32(file, offset + 8, layout->big_endian);
        if (captured > max_pcap_record_bytes) break;
        if (captured > file.size() - offset - pcap_record_header_size) break;
        if (total_records++ < max_pcap_records_read) {
            const std::uint32_t seconds = read32(file, offset, layout->big_endian);
            const std::uint32_t fraction = read32(file, offset + 4, layout->big_endian);
            each({file.subspan(offset + pcap_record_header_size, captured),
                  static_cast<double>(seconds) + static_cast<double>(fraction) / layout->fraction_unit,
                  read32(file, offset + 12, layout->big_endian)});
        }
        offset += pcap_record_header_size + captured;
    }
    if (total_records == 0) return fail(no_packets_text);
    return total_records;
}

Result<PcapFileContents> read_pcap_file(std::span<const std::uint8_t> file) {
    PcapFileContents contents;
    LARK_TRY(contents.total_records, read_pcap_records(file, [&contents](const PcapRecordView& record) {
                 contents.records.push_back({std::vector<std::uint8_t>(record.data.begin(), record.data.end()),
                                             record.time, record.wire_length});
             }));
    return contents;
}

}  // namespace lark
