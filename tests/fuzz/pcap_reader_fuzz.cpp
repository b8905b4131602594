// Capture files from outside: the pcap reader, then the frame decoder over every record read,
// as the capture-file import runs them.
#include <cstddef>
#include <cstdint>
#include <span>

#include "capture/packet_decoder.h"
#include "capture/pcap_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto contents = lark::read_pcap_file(std::span<const std::uint8_t>(data, size));
    if (!contents) return 0;
    for (const lark::PcapRecord& record : contents->records)
        (void)lark::decode_packet_summary(record.data, static_cast<std::uint32_t>(record.data.size()),
                                          record.wire_length, record.time);
    // What is read writes back to a file that reads the same.
    const auto again = lark::read_pcap_file(lark::write_pcap_file(contents->records));
    if (!again || again->records.size() != contents->records.size()) __builtin_trap();
    return 0;
}
