// Frames from the network or a file: the decoder and the row writer over any bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "capture/packet_decoder.h"
#include "capture/packet_rows.h"
#include "common/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> frame(data, size);
    const auto captured = static_cast<std::uint32_t>(size);
    auto decoded = lark::decode_packet_summary(frame, captured, captured, 1700000000.5);
    if (!decoded) return 0;
    decoded->summary.id = 1;
    const lark::PacketSummary rows[] = {decoded->summary};
    // Every row must be valid JSON whatever the frame held.
    const std::string text = lark::write_packet_summaries(rows);
    if (!nlohmann::json::accept(text)) __builtin_trap();
    return 0;
}
