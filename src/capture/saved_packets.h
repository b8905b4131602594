#pragma once
// The captured bytes of the latest packets, kept for export and replay.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lark {

struct SavedPacket {
    std::vector<std::uint8_t> data;  // the bytes as captured
    std::uint64_t id = 0;            // the id of the packet's row
    double time = 0;                 // seconds since 1970-01-01 UTC
    std::uint32_t wire_length = 0;
    bool truncated = false;  // fewer bytes captured than on the wire, or the IP payload was cut off
};

inline constexpr std::size_t max_saved_packets = 20'000;

// A ring, oldest first: each packet beyond the limit replaces the oldest one and reuses its
// buffer, so a long capture allocates nothing per packet once the ring is full.
class SavedPackets {
public:
    void push(std::span<const std::uint8_t> data, std::uint64_t id, double time, std::uint32_t wire_length,
              bool truncated);
    std::size_t size() const { return slots_.size(); }
    bool empty() const { return slots_.empty(); }
    // Oldest first.
    const SavedPacket& operator[](std::size_t index) const { return slots_[(oldest_ + index) % slots_.size()]; }

private:
    std::vector<SavedPacket> slots_;
    std::size_t oldest_ = 0;
};

}  // namespace lark
