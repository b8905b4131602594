#pragma once
// Capture files built byte by byte in either byte order, for the reader's tests.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "capture/test_frames.h"

namespace lark::testing {

struct RawRecord {
    RawRecord(std::uint32_t seconds_, std::uint32_t fraction_, Bytes data_,
              std::optional<std::uint32_t> captured_length_ = std::nullopt,
              std::optional<std::uint32_t> original_length_ = std::nullopt)
        : seconds(seconds_),
          fraction(fraction_),
          data(std::move(data_)),
          captured_length(captured_length_),
          original_length(original_length_) {}
    std::uint32_t seconds = 0;
    std::uint32_t fraction = 0;
    Bytes data;
    std::optional<std::uint32_t> captured_length;  // when it should differ from data.size()
    std::optional<std::uint32_t> original_length;  // default: data.size()
};

struct RawFile {
    bool big_endian = false;
    bool nanoseconds = false;
    std::uint32_t link_type = 1;
    std::vector<RawRecord> records;
};

Bytes build_pcap(const RawFile& file);

}  // namespace lark::testing
