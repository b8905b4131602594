#include "capture/pcap_test_files.h"

namespace lark::testing {
namespace {

void put(Bytes& out, std::uint32_t value, int size, bool big_endian) {
    for (int i = 0; i < size; ++i) {
        const int shift = big_endian ? 8 * (size - 1 - i) : 8 * i;
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

}  // namespace

Bytes build_pcap(const RawFile& file) {
    Bytes out;
    const bool be = file.big_endian;
    put(out, file.nanoseconds ? 0xa1b23c4d : 0xa1b2c3d4, 4, be);
    put(out, 2, 2, be);
    put(out, 4, 2, be);
    put(out, 0, 4, be);
    put(out, 0, 4, be);
    put(out, 65535, 4, be);
    put(out, file.link_type, 4, be);
    for (const RawRecord& record : file.records) {
        put(out, record.seconds, 4, be);
        put(out, record.fraction, 4, be);
        put(out, record.captured_length.value_or(static_cast<std::uint32_t>(record.data.size())), 4, be);
        put(out, record.original_length.value_or(static_cast<std::uint32_t>(record.data.size())), 4, be);
        out.insert(out.end(), record.data.begin(), record.data.end());
    }
    return out;
}

}  // namespace lark::testing
