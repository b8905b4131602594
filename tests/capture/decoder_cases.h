#pragma once
// The frame decoder's table of cases: one frame of each kind a capture meets, with the row it
// gives. Shared by the decoder's tests and the row writer's.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/test_frames.h"

namespace lark::testing {

struct DecoderCase {
    std::string name;
    Bytes frame;
    std::optional<std::string> protocol;  // none: the frame gives no row
    std::optional<std::uint16_t> src_port = std::nullopt;
    std::optional<std::uint16_t> dst_port = std::nullopt;
    std::string head = "";
    bool incomplete = false;
    std::string src = "";
    std::string dst = "";
};

std::vector<DecoderCase> decoder_cases();

// Lower-case hex of the first `limit` bytes.
std::string hex_text(const Bytes& bytes, std::size_t limit = 32);

}  // namespace lark::testing
